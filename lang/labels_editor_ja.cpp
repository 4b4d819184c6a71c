// Japanese texts of the ZazoDezive editor, its edge and halftone pages and the pen options.
#include "lang/labels_ja.h"

const LabelPair editorLabelsJa[] = {
    {"Layer List", "レイヤーリスト"},
    {nullptr, nullptr},
};
