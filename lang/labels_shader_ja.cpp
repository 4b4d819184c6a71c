// Japanese texts of the tagging shader's panel and the surface-piercing panel.
#include "lang/labels_ja.h"

// Japanese panel labels of the tagging shader and the piercing panel, keyed by their English text.
// In the Japanese build vl_label searches this table after the editor and page tables, and the
// null pair ends the search.
const LabelPair shaderLabelsJa[] = {
    {"GroupID", "グループID"},
    {"SurfaceNormal", "サーフェイス法線"},
    {"SurfacePiercing", "サーフェイス貫通"},
    {"Smooth", "スムーズ"},
    {"Flat", "フラット"},
    {"Smooth+Bump", "スムーズ+バンプ"},
    {"DrawSurface", "サーフェイス描画"},
    {"DrawTarget", "描画ターゲット"},
    {"Transparency", "透明度"},
    {"Render", "レンダー"},
    {"SurfaceColor", "サーフェイスカラー"},
    {"RayTrace", "レイトレース"},
    {"ObjectID", "オブジェクトID"},
    {"SurfaceID", "サーフェイスID"},
    {"Depth", "深度"},
    {"SurfaceList", "サーフェイスリスト"},
    {nullptr, nullptr},
};
