// Japanese panel labels, popup items and titles, keyed by their English text. One table per
// group of panels, each ending with a null pair.
#pragma once

struct LabelPair {
    const char *english;
    const char *japanese;
};

extern const LabelPair editorLabelsJa[];    // the ZazoDezive editor, pen options, visual editor
extern const LabelPair pageLabelsJa[];      // the edge and halftone pages, the stroke FX panel
extern const LabelPair shaderLabelsJa[];    // the tagging shader's panel and the piercing panel
