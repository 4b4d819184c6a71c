// English texts of the module's panels and messages.
#include "lang/lang.h"

namespace {
// Entries must stay in TextID order, because vl_text indexes this array by id. A new TextID needs
// its text at the same position.
const char *const texts[TXT_COUNT] = {
    "Pixelfilter \"Veltor::DARizorav\" is not set.",
    "Antialias is disabled.",
    "Image< %s >Not Found",
    "Is another file specified?",
    "(select Image)",
    "(Load Image)",
    "(none)",
    "Load Image",
    "SurfaceColor",
    "Replace",
    "Add",
    "Sub",
    "Multiply",
    "Difference",
    "Screen",
    "Overlay",
    "Hue",
    "Saturation",
    "Value",
    "Veltor: some Targa files were not written.",
    "%s (halftone layers draw no lines)",
    "%s (could not be written whole)",
};
}

const char *const vl_languageCode = "en";

const char *vl_text(TextID id)
{
    // Ids outside 0..TXT_COUNT-1 give "" instead of reading past the array; for example, TXT_COUNT
    // itself gives "".
    return (id >= 0 && id < TXT_COUNT) ? texts[id] : "";
}

const char *vl_label(const char *english)
{
    // The English build keeps no label tables: the English key is the label, and null gives "".
    return english ? english : "";
}
