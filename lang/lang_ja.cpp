// Japanese texts of the module's panels and messages.
#include "lang/lang.h"

#include <string.h>

#include "lang/labels_ja.h"

namespace {
// Same order as TextID and the English table, so index i is the same message in both languages.
const char *const texts[TXT_COUNT] = {
    "ピクセルフィルタ\"Veltor::DARizorav\"が設定されていません",
    "アンチエイリアスは無効になります",
    "イメージファイル< %s >が見つかりませんでした",
    "別のファイルを指定しますか?",
    "(イメージを選択)",
    "(イメージを読み込む)",
    "(なし)",
    "イメージを読み込む",
    "サーフェイスカラー",
    "置き換え",
    "加算",
    "減算",
    "乗算",
    "差の絶対値",
    "スクリーン",
    "オーバーレイ",
    "色相",
    "彩度",
    "明度",
    "Veltor: 書き出されなかった Targa ファイルがあります。",
    "%s (ハーフトーンレイヤーは線を描きません)",
    "%s (最後まで書き込めませんでした)",
};
}

const char *const vl_languageCode = "ja";

const char *vl_text(TextID id)
{
    // Out-of-range ids give "", as in the English build.
    return (id >= 0 && id < TXT_COUNT) ? texts[id] : "";
}

const char *vl_label(const char *english)
{
    if (!english)
        return "";
    // The first match in this table order wins, so a key repeated in a later table is never
    // reached.
    static const LabelPair *const tables[] = {editorLabelsJa, pageLabelsJa, shaderLabelsJa};
    // Each call scans linearly up to each table's null pair. For example, "Flat" is missed in the
    // editor and page tables and found in shaderLabelsJa.
    for (const LabelPair *table : tables)
        for (const LabelPair *pair = table; pair->english; ++pair)
            if (strcmp(pair->english, english) == 0)
                return pair->japanese;
    // A label with no translation falls back to its English text, so the panel still shows
    // something.
    return english;
}
