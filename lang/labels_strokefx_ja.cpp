// Japanese texts of the stroke FX panel.
#include "lang/labels_ja.h"

const LabelPair strokeFxLabelsJa[] = {
    {"Enable", "有効"},
    {nullptr, nullptr},
};
