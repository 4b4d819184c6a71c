// The texts the user sees: panel labels, popup items and messages, one table per interface
// language. Server names, block names and internal error messages are not translated and do
// not live here.
#pragma once

enum TextID {
    TXT_PIXELFILTER_NOT_SET,   // line 1 of the missing pixel filter error
    TXT_ANTIALIAS_DISABLED,    // line 2 of the missing pixel filter error
    TXT_IMAGE_NOT_FOUND,       // format with one %s: the image file
    TXT_ANOTHER_FILE,          // question after an image was not found
    TXT_SELECT_IMAGE,          // leading entry of an image popup
    TXT_LOAD_IMAGE_ITEM,       // trailing entry of an image popup
    TXT_NONE,                  // popup text when there is nothing to list
    TXT_LOAD_IMAGE_TITLE,      // title of the image file requester
    TXT_FILTER_SURFACECOLOR,   // the eleven colour filter modes
    TXT_FILTER_REPLACE,
    TXT_FILTER_ADD,
    TXT_FILTER_SUB,
    TXT_FILTER_MULTIPLY,
    TXT_FILTER_DIFFERENCE,
    TXT_FILTER_SCREEN,
    TXT_FILTER_OVERLAY,
    TXT_FILTER_HUE,
    TXT_FILTER_SATURATION,
    TXT_FILTER_VALUE,
    TXT_TARGA_NOT_WRITTEN,     // line 1 of the Targa output message; line 2 lists the files
    TXT_TARGA_NO_LINES,        // format with one %s: a file a halftone layer would have filled
    TXT_TARGA_INCOMPLETE,      // format with one %s: a file that could not be written whole
    TXT_COUNT
};

// The text of id in the module's interface language.
const char *vl_text(TextID id);

// "en" or "ja".
extern const char *const vl_languageCode;

// A panel label, popup item or title in the module's interface language, looked up by its
// English text; the English text itself when there is no translation (and in the English build).
const char *vl_label(const char *english);
