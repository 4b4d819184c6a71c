// Japanese texts of the editor's edge and halftone pages and of the stroke FX panel.
#include "lang/labels_ja.h"

const LabelPair pageLabelsJa[] = {
    {"Enable", "有効"},
    {nullptr, nullptr},
};
