// Japanese texts of the tagging shader's panel and the surface-piercing panel.
#include "lang/labels_ja.h"

const LabelPair shaderLabelsJa[] = {
    {"DrawSurface", "サーフェイス描画"},
    {nullptr, nullptr},
};
