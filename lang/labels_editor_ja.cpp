// Japanese texts of the ZazoDezive editor, the pen options panel and the visual editor.
#include "lang/labels_ja.h"

const LabelPair editorLabelsJa[] = {
    {"Layer List", "レイヤーリスト"},
    {nullptr, nullptr},
};
