// Panels and controls: values, flags, layout, user input and the open / close life cycle.
#include "host/panels/panel_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/panels/dyna_convert.h"
#include "host/panels/panel_painter.h"
#include "host/services/requesters.h"
#include "host/services/service_binding.h"

namespace vhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Ties a module-facing class name to its kind and to the value type HOST_CTL_VALUE uses for it;
// HOST_PV_NULL marks kinds that hold no value.
struct KindName {
    const char* name;
    ControlKind kind;
    int valueType;
};

// Each kind appears once, so controlKindName gives back exactly the name that controlKindOf
// accepts.
const KindName kKinds[] = {
    {"ButtonControl", ControlKind::Button, HOST_PV_NULL},
    {"BoolControl", ControlKind::Bool, HOST_PV_INT},
    {"BoolButtonControl", ControlKind::BoolButton, HOST_PV_INT},
    {"PopupControl", ControlKind::Popup, HOST_PV_INT},
    {"CustomPopupControl", ControlKind::CustomPopup, HOST_PV_INT},
    {"MiniSliderControl", ControlKind::MiniSlider, HOST_PV_INT},
    {"HSlideControl", ControlKind::HSlide, HOST_PV_INT},
    {"SliderControl", ControlKind::Slider, HOST_PV_INT},
    {"FloatControl", ControlKind::Float, HOST_PV_FLOAT},
    {"FloatInfoControl", ControlKind::FloatInfo, HOST_PV_FLOAT},
    {"PercentControl", ControlKind::Percent, HOST_PV_FLOAT},
    {"AngleControl", ControlKind::Angle, HOST_PV_FLOAT},
    {"EditControl", ControlKind::Edit, HOST_PV_STRING},
    {"FileControl", ControlKind::File, HOST_PV_STRING},
    {"ListBoxControl", ControlKind::ListBox, HOST_PV_INT},
    {"TabChoiceControl", ControlKind::TabChoice, HOST_PV_INT},
    {"ChoiceControl", ControlKind::Choice, HOST_PV_INT},
    {"MiniRGBControl", ControlKind::MiniRGB, HOST_PV_IVEC},
    {"CanvasControl", ControlKind::Canvas, HOST_PV_NULL},
    {"DragAreaControl", ControlKind::DragArea, HOST_PV_IVEC},
    {"AreaControl", ControlKind::Area, HOST_PV_NULL},
    {"TextControl", ControlKind::Text, HOST_PV_NULL},
    {"NumInfoControl", ControlKind::NumInfo, HOST_PV_INT},
};

// Slider kinds share clamping to [min, max] and the x-to-value mapping of setSliderFromX.
bool isSlider(ControlKind kind) {
    return kind == ControlKind::MiniSlider || kind == ControlKind::HSlide || kind == ControlKind::Slider;
}

// Kinds whose value is an index into a list of items; only these are accepted by choose().
bool hasItems(ControlKind kind) {
    return kind == ControlKind::Popup || kind == ControlKind::CustomPopup || kind == ControlKind::Choice ||
           kind == ControlKind::TabChoice || kind == ControlKind::ListBox;
}

// Reads any value as an int. Floats truncate toward zero (2.9 gives 2, -2.9 gives -2), vectors
// give their first component, strings go through atoi, and int or unknown types read intv.
int readInt(const HostPanelValue& value) {
    switch (value.type) {
        case HOST_PV_FLOAT: return static_cast<int>(value.flt.value);
        case HOST_PV_IVEC: return value.ivec.val[0];
        case HOST_PV_FVEC: return static_cast<int>(value.fvec.val[0]);
        case HOST_PV_STRING: return value.str.buf ? std::atoi(value.str.buf) : 0;
        default: return value.intv.value;
    }
}

// Double counterpart of readInt. Strings go through atof, so "1.5cm" reads as 1.5 and "abc" as 0.
double readFloat(const HostPanelValue& value) {
    switch (value.type) {
        case HOST_PV_INT: return value.intv.value;
        case HOST_PV_IVEC: return value.ivec.val[0];
        case HOST_PV_FVEC: return value.fvec.val[0];
        case HOST_PV_STRING: return value.str.buf ? std::atof(value.str.buf) : 0.0;
        default: return value.flt.value;
    }
}

// Copies at most bufLen-1 bytes and always terminates: bufLen 4 and "hello" give "hel". A null
// buffer or non-positive length leaves the value untouched.
void writeText(HostPanelValue& value, const std::string& text) {
    if (!value.str.buf || value.str.bufLen <= 0) return;
    const size_t room = static_cast<size_t>(value.str.bufLen) - 1;
    const size_t length = std::min(room, text.size());
    std::memcpy(value.str.buf, text.data(), length);
    value.str.buf[length] = '\0';
}

// Writes into the slot the caller's type names, converting as needed, so a caller asking for a
// string gets decimal text. Any other type, including NULL, is turned into HOST_PV_INT.
void putInt(HostPanelValue& value, int number) {
    switch (value.type) {
        case HOST_PV_FLOAT: value.flt.value = number; break;
        case HOST_PV_IVEC: value.ivec.val[0] = number; break;
        case HOST_PV_FVEC: value.fvec.val[0] = number; break;
        case HOST_PV_STRING: writeText(value, std::to_string(number)); break;
        default: value.type = HOST_PV_INT; value.intv.value = number; break;
    }
}

// An int target truncates. A string gets "%g" text, so 0.1 gives "0.1" and 1e7 gives "1e+07".
// Untyped targets become HOST_PV_FLOAT.
void putFloat(HostPanelValue& value, double number) {
    switch (value.type) {
        case HOST_PV_INT: value.intv.value = static_cast<int>(number); break;
        case HOST_PV_IVEC: value.ivec.val[0] = static_cast<int>(number); break;
        case HOST_PV_FVEC: value.fvec.val[0] = number; break;
        case HOST_PV_STRING: {
            char text[64];
            std::snprintf(text, sizeof(text), "%g", number);
            writeText(value, text);
            break;
        }
        default: value.type = HOST_PV_FLOAT; value.flt.value = number; break;
    }
}

void putPointer(HostPanelValue& value, void* pointer) {
    value.type = HOST_PV_PTR;
    value.ptr.ptr = pointer;
}

// Strict base-10 integer. strtol skips leading whitespace and takes a sign; only blanks or tabs
// may follow the digits. "12 " gives 12, while "12a" and "" fail.
bool parseInteger(const std::string& text, int& number) {
    const char* start = text.c_str();
    char* end = nullptr;
    const long parsed = std::strtol(start, &end, 10);
    if (end == start) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // A value outside the 32-bit int range fails instead of wrapping when cast.
    if (*end != '\0' || parsed < -2147483647L - 1 || parsed > 2147483647L) return false;
    number = static_cast<int>(parsed);
    return true;
}

}  // namespace

// Exact, case-sensitive match; an unknown name returns false and leaves kind untouched.
bool controlKindOf(const std::string& name, ControlKind& kind) {
    for (const KindName& known : kKinds)
        if (name == known.name) {
            kind = known.kind;
            return true;
        }
    return false;
}

const char* controlKindName(ControlKind kind) {
    for (const KindName& known : kKinds)
        if (known.kind == kind) return known.name;
    return "?";
}

int controlValueType(ControlKind kind) {
    for (const KindName& known : kKinds)
        if (known.kind == kind) return known.valueType;
    return HOST_PV_NULL;
}

// ---- Control ----------------------------------------------------------------------------------

Control::Control(Panel& panel, ControlKind kind, int index, const HostControlDesc& desc, const char* label)
    : panel_(panel), kind_(kind), index_(index), label_(label ? label : "") {
    // Negative descriptor sizes count as 0, which layout reads as "use the kind's default".
    descWidth_ = std::max(0, desc.width);
    descHeight_ = std::max(0, desc.height);
    rows_ = desc.rows > 0 ? desc.rows : 6;
    min_ = desc.min;
    max_ = desc.max;
    // A slider given max below min gets them swapped, so its range is never empty; other kinds
    // keep the bounds as given.
    if (isSlider(kind_) && max_ < min_) std::swap(min_, max_);
    // items is a null-terminated array and is copied, so the caller's strings need not outlive the
    // control.
    if (desc.items)
        for (const char** item = desc.items; *item; ++item) items_.emplace_back(*item);
    count_ = desc.count;
    name_ = desc.name;
    descData_ = desc.data;
    // A list box starts with no row selected (-1), and a slider starts at its minimum.
    if (kind_ == ControlKind::ListBox) intValue_ = -1;
    if (isSlider(kind_)) intValue_ = min_;
    // Layout reads the label, items and sizes set above, so it runs last.
    layout();
}

void Control::setLabel(const std::string& label) {
    label_ = label;
    layout();
}

// Derives the hot area's width and height from kind, label, items and descriptor size.
// labelWidth_, the space left of the hot area, is 0 for kinds that draw their label themselves.
// Widths are pixels, except for Edit and File, whose descriptor width counts characters: 72 gives
// 72 * kCharWidth.
void Control::layout() {
    const int labelPixels = label_.empty() ? 0 : panelTextWidth(label_);
    height_ = PanelMetrics::kRowHeight;
    labelWidth_ = labelPixels;
    // Goes through itemCount and itemText, so items supplied by callbacks are measured as well.
    auto widest = [this](int extra) {
        int widest = 0;
        for (int index = 0, count = itemCount(); index < count; ++index)
            widest = std::max(widest, panelTextWidth(itemText(index)));
        return widest + extra;
    };
    switch (kind_) {
        case ControlKind::Button:
        case ControlKind::BoolButton:
            labelWidth_ = 0;  // the label sits on the button
            hotW_ = descWidth_ > 0 ? descWidth_ : labelPixels + 16;
            break;
        case ControlKind::Bool:
            labelWidth_ = 0;  // check box and label form one button
            hotW_ = descWidth_ > 0 ? descWidth_ : PanelMetrics::kCheck + 10 + labelPixels + 6;
            break;
        case ControlKind::TabChoice:
        case ControlKind::Choice: {
            int total = 0;
            // Each cell is its text width plus 16, the same rule click uses to hit-test, so the
            // two must change together.
            for (const std::string& item : items_) total += panelTextWidth(item) + 16;
            hotW_ = std::max(total, 16);
            break;
        }
        case ControlKind::Popup:
        case ControlKind::CustomPopup:
            hotW_ = descWidth_ > 0 ? descWidth_ : widest(28);
            break;
        case ControlKind::MiniSlider:
            hotW_ = descWidth_ > 0 ? descWidth_ : 60;
            break;
        case ControlKind::HSlide:
        case ControlKind::Slider:
            // The first 44 pixels hold the number, matching the offset in sliderTrack.
            hotW_ = 44 + (descWidth_ > 0 ? descWidth_ : 100);
            break;
        case ControlKind::Float:
        case ControlKind::FloatInfo:
        case ControlKind::Percent:
        case ControlKind::Angle:
        case ControlKind::NumInfo:
            hotW_ = descWidth_ > 0 ? descWidth_ : 64;
            break;
        case ControlKind::Edit:
            hotW_ = (descWidth_ > 0 ? descWidth_ : 20) * PanelMetrics::kCharWidth;
            break;
        case ControlKind::File:
            hotW_ = (descWidth_ > 0 ? descWidth_ : 20) * PanelMetrics::kCharWidth + PanelMetrics::kFileButton;
            break;
        case ControlKind::ListBox:
            labelWidth_ = 0;  // the label heads the list when it has no header text
            hotW_ = descWidth_ > 0 ? descWidth_ : 120;
            height_ = PanelMetrics::kListHeader + rows_ * PanelMetrics::kListRow;
            break;
        case ControlKind::MiniRGB:
            hotW_ = PanelMetrics::kSwatch + 4 + 3 * PanelMetrics::kRgbField;
            break;
        case ControlKind::Canvas:
        case ControlKind::Area:
        case ControlKind::DragArea:
            hotW_ = std::max(1, descWidth_);
            height_ = std::max(1, descHeight_);
            break;
        case ControlKind::Text: {
            hotW_ = std::max(1, widest(4));
            const int lines = std::max(1, static_cast<int>(items_.size()));
            // One item gives a single row; more items stack at 16 pixels each plus 4.
            height_ = lines == 1 ? PanelMetrics::kRowHeight : lines * 16 + 4;
            break;
        }
    }
}

void Control::drawMode(int mode) {
    switch (mode) {
        case HOST_DR_RENDER: flags_ = 0; break;
        case HOST_DR_GHOST: flags_ = HOST_CTLF_DISABLE; break;
        // Exactly one flag per mode: modules compare the flags with each one, not test bits.
        case HOST_DR_ERASE: flags_ = HOST_CTLF_INVISIBLE; break;
        default: break;
    }
    // A hidden or disabled control loses focus, so typed keys stop reaching it.
    if (!accepts()) focus_ = false;
    panel_.invalidate();
}

// CustomPopup and ListBox take their count from the descriptor's callback with its data when one
// is given; a negative count becomes 0.
int Control::itemCount() const {
    if ((kind_ == ControlKind::CustomPopup || kind_ == ControlKind::ListBox) && count_)
        return std::max(0, count_(descData_));
    return static_cast<int>(items_.size());
}

// An index out of range, or a null name from the callback, gives an empty string.
std::string Control::itemText(int index) const {
    if ((kind_ == ControlKind::CustomPopup || kind_ == ControlKind::ListBox) && name_) {
        if (index < 0 || index >= itemCount()) return "";
        const char* text = name_(descData_, index);
        return text ? text : "";
    }
    if (index < 0 || index >= static_cast<int>(items_.size())) return "";
    return items_[static_cast<size_t>(index)];
}

std::string Control::headerText() const {
    if (kind_ != ControlKind::ListBox) return "";
    if (name_) {
        // The name callback is asked for index -1 to get the header; the label is used when it
        // returns null.
        const char* text = name_(descData_, -1);
        if (text) return text;
    }
    return label_;
}

// Clamps the top row so the last page stays full: with 20 items and 6 rows the top runs 0 to 14.
// With fewer items than rows it stays 0.
void Control::scrollTo(int row) {
    const int count = itemCount();
    const int lastTop = std::max(0, count - rows_);
    scrollTop_ = std::clamp(row, 0, lastTop);
}

PanelRect Control::sliderTrack() const {
    const PanelRect area = hot();
    // A MiniSlider's track is a 4-pixel strip along the bottom of its hot area; other sliders'
    // tracks start 44 pixels in.
    if (kind_ == ControlKind::MiniSlider) return {area.x, area.y + area.h - 5, area.w, 4};
    return {area.x + 44, area.y, area.w - 44, area.h};
}

// max(min_, max_) keeps the bounds ordered after RANGEMAX is set below min; every value then
// clamps to min.
int Control::clampSlider(int value) const { return std::clamp(value, min_, std::max(min_, max_)); }

// The track's first pixel maps to min and its last to max, rounded to nearest. With a 101-pixel
// track and range 0..10, an offset of 50 gives 0.5 and then 5. Tracks one pixel wide or less leave
// the value as it is.
void Control::setSliderFromX(int ox) {
    const PanelRect track = sliderTrack();
    const int along = ox - (track.x - hot().x);
    if (track.w <= 1) return;
    const double fraction = std::clamp(static_cast<double>(along) / (track.w - 1), 0.0, 1.0);
    intValue_ = clampSlider(min_ + static_cast<int>(std::lround(fraction * (max_ - min_))));
}

// Stores the point relative to the hot area and passes it to the panel in panel coordinates.
void Control::setMouse(int ox, int oy) {
    mouseX_ = ox;
    mouseY_ = oy;
    const PanelRect area = hot();
    panel_.setMouse(area.x + ox, area.y + oy);
}

void Control::fireEvent() {
    // The callback may destroy the panel: nothing of this control is touched after it.
    if (event_) event_(reinterpret_cast<HostControlID>(this), userData_);
}

// Fills the caller's value, converting to the type the caller set; an int control read into
// HOST_PV_STRING gives its number as text. X, Y, W and H describe the whole control, label
// included, and the HOT* tags the hot area only. Unknown tags leave value untouched.
void Control::get(int tag, HostPanelValue& value) const {
    const PanelRect all = whole(), area = hot();
    switch (tag) {
        case HOST_CTL_VALUE:
            switch (controlValueType(kind_)) {
                case HOST_PV_INT: putInt(value, intValue_); break;
                case HOST_PV_FLOAT: putFloat(value, floatValue_); break;
                case HOST_PV_STRING:
                    // A text control read as a number gives atof of its text.
                    if (value.type == HOST_PV_STRING) writeText(value, text_);
                    else putFloat(value, std::atof(text_.c_str()));
                    break;
                case HOST_PV_IVEC:
                    // An FVEC target gets all three components as floats, an INT or FLOAT target
                    // only the first, and any other target becomes IVEC.
                    if (value.type == HOST_PV_FVEC) {
                        for (int i = 0; i < 3; ++i) value.fvec.val[i] = ivec_[i];
                    } else if (value.type == HOST_PV_INT || value.type == HOST_PV_FLOAT) {
                        putInt(value, ivec_[0]);
                    } else {
                        value.type = HOST_PV_IVEC;
                        for (int i = 0; i < 3; ++i) value.ivec.val[i] = ivec_[i];
                    }
                    break;
                default: break;
            }
            break;
        case HOST_CTL_X: putInt(value, all.x); break;
        case HOST_CTL_Y: putInt(value, all.y); break;
        case HOST_CTL_W: putInt(value, all.w); break;
        case HOST_CTL_H: putInt(value, all.h); break;
        case HOST_CTL_HOTX: putInt(value, area.x); break;
        case HOST_CTL_HOTY: putInt(value, area.y); break;
        case HOST_CTL_HOTW: putInt(value, area.w); break;
        case HOST_CTL_HOTH: putInt(value, area.h); break;
        case HOST_CTL_LABELWIDTH: putInt(value, labelWidth_); break;
        case HOST_CTL_MOUSEX: putInt(value, mouseX_); break;
        case HOST_CTL_MOUSEY: putInt(value, mouseY_); break;
        case HOST_CTL_FLAGS: putInt(value, flags_); break;
        case HOST_CTL_USERDATA: putPointer(value, userData_); break;
        case HOST_CTL_USERDRAW: putPointer(value, reinterpret_cast<void*>(drawCallback_)); break;
        case HOST_CTL_USEREVENT: putPointer(value, reinterpret_cast<void*>(event_)); break;
        case HOST_CTL_RANGEMIN: putInt(value, min_); break;
        case HOST_CTL_RANGEMAX: putInt(value, max_); break;
        case HOST_CTL_LABEL:
            if (value.type == HOST_PV_STRING) writeText(value, label_);
            break;
        default: break;
    }
}

// Writes a property and usually requests a repaint. User data and the event callback skip it,
// since nothing visible changes. Int and float values are read from any type, but text controls
// take only strings and vector controls only IVEC or FVEC; other input is ignored.
void Control::set(int tag, const HostPanelValue& value) {
    bool redraw = true;
    switch (tag) {
        case HOST_CTL_VALUE:
            switch (controlValueType(kind_)) {
                case HOST_PV_INT:
                    intValue_ = readInt(value);
                    if (isSlider(kind_)) intValue_ = clampSlider(intValue_);
                    if (kind_ == ControlKind::ListBox) {
                        if (intValue_ < -1) intValue_ = -1;
                        // A selection outside the visible rows scrolls it near the middle: with 6
                        // rows, selecting 20 calls scrollTo(17), which is then clamped.
                        if (intValue_ >= 0 && (intValue_ < scrollTop_ || intValue_ >= scrollTop_ + rows_))
                            scrollTo(intValue_ - rows_ / 2);
                    }
                    break;
                case HOST_PV_FLOAT: floatValue_ = readFloat(value); break;
                case HOST_PV_STRING:
                    if (value.type == HOST_PV_STRING) text_ = value.str.buf ? value.str.buf : "";
                    break;
                case HOST_PV_IVEC:
                    if (value.type == HOST_PV_FVEC) {
                        for (int i = 0; i < 3; ++i) ivec_[i] = static_cast<int>(value.fvec.val[i]);
                    } else if (value.type == HOST_PV_IVEC) {
                        for (int i = 0; i < 3; ++i) ivec_[i] = value.ivec.val[i];
                    }
                    break;
                default: redraw = false; break;
            }
            break;
        case HOST_CTL_X: x_ = readInt(value); break;
        case HOST_CTL_Y: y_ = readInt(value); break;
        case HOST_CTL_USERDATA: userData_ = value.ptr.ptr; redraw = false; break;
        case HOST_CTL_USERDRAW: drawCallback_ = reinterpret_cast<HostControlDrawFunc>(value.ptr.ptr); break;
        case HOST_CTL_USEREVENT:
            event_ = reinterpret_cast<HostControlEventFunc>(value.ptr.ptr);
            redraw = false;
            break;
        // Changing either bound re-clamps the current value at once.
        case HOST_CTL_RANGEMIN: min_ = readInt(value); intValue_ = clampSlider(intValue_); break;
        case HOST_CTL_RANGEMAX: max_ = readInt(value); intValue_ = clampSlider(intValue_); break;
        case HOST_CTL_LABEL:
            if (value.type == HOST_PV_STRING) setLabel(value.str.buf ? value.str.buf : "");
            break;
        case HOST_CTL_ACTIVATE:
            // Only Edit and File take focus this way, and it is exclusive across the panel.
            if (kind_ == ControlKind::Edit || kind_ == ControlKind::File) {
                for (const auto& other : panel_.controls()) other->focus_ = false;
                focus_ = true;
            }
            break;
        default: redraw = false; break;
    }
    if (redraw) panel_.invalidate();
}

// ---- user input --------------------------------------------------------------------------------

bool Control::click(int ox, int oy) {
    // The mouse is recorded first, so an event callback reading MOUSEX/MOUSEY sees this click.
    setMouse(ox, oy);
    const PanelRect area = hot();
    switch (kind_) {
        case ControlKind::Button:
        case ControlKind::Canvas:
        case ControlKind::Area:
        case ControlKind::MiniRGB:
            break;
        case ControlKind::Bool:
        case ControlKind::BoolButton:
            intValue_ = intValue_ ? 0 : 1;
            break;
        case ControlKind::Popup:
        case ControlKind::CustomPopup: {
            // A headless click on a popup picks the item after the shown one.
            const int count = itemCount();
            // Steps to the next item and wraps: with 3 items, 2 goes to 0, and -1 (nothing chosen)
            // goes to 0.
            if (count > 0) intValue_ = (std::clamp(intValue_, -1, count - 1) + 1) % count;
            break;
        }
        case ControlKind::TabChoice:
        case ControlKind::Choice: {
            int left = 0;
            // Cells are walked left to right; a click past the last cell keeps the value but still
            // fires the event.
            for (size_t index = 0; index < items_.size(); ++index) {
                const int width = panelTextWidth(items_[index]) + 16;
                if (ox >= left && ox < left + width) {
                    intValue_ = static_cast<int>(index);
                    break;
                }
                left += width;
            }
            break;
        }
        case ControlKind::MiniSlider:
        case ControlKind::HSlide:
        case ControlKind::Slider:
            setSliderFromX(ox);
            break;
        case ControlKind::Edit:
        case ControlKind::Float:
        case ControlKind::Percent:
        case ControlKind::Angle:
            // Focus becomes exclusive and no event fires; the value only changes once text is
            // typed.
            for (const auto& other : panel_.controls()) other->focus_ = false;
            focus_ = true;
            panel_.invalidate();
            return true;  // typing comes later; no change yet
        case ControlKind::FloatInfo:
        case ControlKind::NumInfo:
        case ControlKind::Text:
            return true;
        case ControlKind::File: {
            // Left of the button, a click only focuses the field. The button asks the requesters
            // for a load path in 1024-byte buffers; a cancelled or failed request leaves the text
            // unchanged and fires nothing.
            if (ox < area.w - PanelMetrics::kFileButton) {
                focus_ = true;
                panel_.invalidate();
                return true;
            }
            Requesters* requesters = bound<Requesters>();
            if (!requesters) return true;
            std::vector<char> folder(1024, '\0'), base(1024, '\0'), full(1024, '\0');
            HostFileRequest request{};
            request.reqType = HOST_FREQ_LOAD;
            request.title = label_.c_str();
            request.fileType = "";
            request.path = folder.data();
            request.baseName = base.data();
            request.fullName = full.data();
            request.bufLen = static_cast<int>(full.size());
            if (requesters->requestFile(&request) != 1) return true;
            text_ = full.data();
            break;
        }
        case ControlKind::ListBox: {
            const int count = itemCount();
            // With more items than rows, a click in the scroll-bar column below the header pages
            // by rows-1: the upper half goes back, the lower half forward. The selection is
            // unchanged and no event fires.
            if (count > rows_ && ox >= area.w - PanelMetrics::kScrollBar && oy >= PanelMetrics::kListHeader) {
                const int middle = PanelMetrics::kListHeader + (area.h - PanelMetrics::kListHeader) / 2;
                scrollTo(scrollTop_ + (oy < middle ? -(rows_ - 1) : rows_ - 1));
                panel_.invalidate();
                return true;
            }
            int row = -1;
            // Rows below the header map to item indices from the top row. A header click or a row
            // past the last item gives -1, which clears the selection.
            if (oy >= PanelMetrics::kListHeader) row = scrollTop_ + (oy - PanelMetrics::kListHeader) / PanelMetrics::kListRow;
            intValue_ = row < count ? row : -1;
            break;
        }
        case ControlKind::DragArea:
            // The third component is 0 on the press and 1 on each later drag step.
            ivec_[0] = ox;
            ivec_[1] = oy;
            ivec_[2] = 0;
            break;
    }
    // The repaint is requested before the event, since nothing of this control may be touched once
    // the callback has run.
    panel_.invalidate();
    fireEvent();
    return true;
}

// Applies typed text by kind. On bad input it returns false with a message in error. Number fields
// go through convertUnitText with the kind's unit. Percent takes "50" or "50%". Angle takes
// degrees ("90", "90deg") or "1.5708rad" and stores radians, so "180" is kept as pi.
bool Control::type(const std::string& value, std::string& error) {
    switch (kind_) {
        case ControlKind::Edit:
        case ControlKind::File:
            text_ = value;
            break;
        case ControlKind::Float:
        case ControlKind::FloatInfo:
        case ControlKind::Percent:
        case ControlKind::Angle: {
            const int unit = kind_ == ControlKind::Percent ? HOST_UNIT_PERCENT
                             : kind_ == ControlKind::Angle ? HOST_UNIT_ANGLE
                                                           : HOST_UNIT_NONE;
            double number = 0;
            if (!convertUnitText(value, unit, number)) {
                error = "\"" + value + "\" is not a number for a " + std::string(controlKindName(kind_));
                return false;
            }
            floatValue_ = kind_ == ControlKind::Angle ? number * kPi / 180.0 : number;
            break;
        }
        case ControlKind::MiniRGB: {
            std::istringstream in(value);
            int rgb[3];
            std::string rest;
            // Exactly three whitespace-separated integers: "10 20 30" passes, while "10 20" and
            // "10 20 30 40" fail on the count.
            if (!(in >> rgb[0] >> rgb[1] >> rgb[2]) || (in >> rest)) {
                error = "a colour is typed as \"R G B\", got \"" + value + "\"";
                return false;
            }
            for (int i = 0; i < 3; ++i) {
                if (rgb[i] < 0 || rgb[i] > 255) {
                    error = "colour components run from 0 to 255, got \"" + value + "\"";
                    return false;
                }
                ivec_[i] = rgb[i];
            }
            break;
        }
        case ControlKind::Bool:
        case ControlKind::BoolButton:
        case ControlKind::MiniSlider:
        case ControlKind::HSlide:
        case ControlKind::Slider:
        case ControlKind::NumInfo: {
            int number = 0;
            if (!parseInteger(value, number)) {
                error = "\"" + value + "\" is not an integer";
                return false;
            }
            // Sliders clamp, so 500 on a 0..255 slider gives 255; the other integer kinds store
            // the number as typed.
            intValue_ = isSlider(kind_) ? clampSlider(number) : number;
            break;
        }
        default:
            error = std::string("a ") + controlKindName(kind_) + " takes no typed value";
            return false;
    }
    panel_.invalidate();
    fireEvent();
    return true;
}

// An exact text match comes first, then a numeric index if no text matched, so an item literally
// named "2" wins over index 2. The failure message gives the item count.
bool Control::choose(const std::string& item, std::string& error) {
    if (!hasItems(kind_)) {
        error = std::string("a ") + controlKindName(kind_) + " has no items to choose from";
        return false;
    }
    const int count = itemCount();
    int chosen = -1;
    for (int index = 0; index < count && chosen < 0; ++index)
        if (itemText(index) == item) chosen = index;
    int number = 0;
    // The index form is accepted only within 0 to count-1.
    if (chosen < 0 && parseInteger(item, number) && number >= 0 && number < count) chosen = number;
    if (chosen < 0) {
        error = "no item \"" + item + "\" (" + std::to_string(count) + " item(s))";
        return false;
    }
    intValue_ = chosen;
    if (kind_ == ControlKind::ListBox) {
        // The chosen row is scrolled into view first, so the mouse position computed below lies
        // inside the visible list.
        if (chosen < scrollTop_ || chosen >= scrollTop_ + rows_) scrollTo(chosen - rows_ / 2);
        // The press lands in the middle of the row, clear of any column a module tests for.
        setMouse(hot().w / 2,
                 PanelMetrics::kListHeader + (chosen - scrollTop_) * PanelMetrics::kListRow + PanelMetrics::kListRow / 2);
    }
    panel_.invalidate();
    fireEvent();
    return true;
}

bool Control::draggable() const {
    return kind_ == ControlKind::DragArea || kind_ == ControlKind::Canvas || kind_ == ControlKind::Area || isSlider(kind_);
}

// One move of a drag: a DragArea reports the point with its third component at 1, and a slider
// follows x. The event fires after the repaint request.
void Control::dragStep(int ox, int oy) {
    setMouse(ox, oy);
    if (kind_ == ControlKind::DragArea) {
        ivec_[0] = ox;
        ivec_[1] = oy;
        ivec_[2] = 1;
    } else if (isSlider(kind_)) {
        setSliderFromX(ox);
    }
    panel_.invalidate();
    fireEvent();
}

// Synthesises a drag: a press at the start, then steps evenly spaced moves that end exactly at the
// end point, rounded down by integer division. From 0 to 10 in 3 steps the moves go to 3, 6 and
// 10. A steps value below 1 counts as 1, and non-draggable kinds return false.
bool Control::drag(int x0, int y0, int x1, int y1, int steps) {
    if (!draggable()) return false;
    steps = std::max(1, steps);
    // Each event may destroy the panel; the serial tells whether it still stands.
    PanelSystem& system = panel_.system();
    const int serial = panel_.serial();
    click(x0, y0);
    for (int step = 1; step <= steps && system.alive(serial); ++step)
        dragStep(x0 + (x1 - x0) * step / steps, y0 + (y1 - y0) * step / steps);
    return true;
}

// ---- Panel -------------------------------------------------------------------------------------

Panel::Panel(PanelSystem& system, const std::string& title, int serial) : system_(system), serial_(serial), title_(title) {}

// Unknown or null names return null and add nothing; a null descriptor counts as an empty one. The
// new control is placed at the left margin below the previous one, and its index is its position,
// so control(index) finds it.
Control* Panel::addControl(const char* kindName, const HostControlDesc* desc, const char* label) {
    ControlKind kind;
    if (!kindName || !controlKindOf(kindName, kind)) return nullptr;
    const HostControlDesc empty{};
    auto control = std::make_unique<Control>(*this, kind, static_cast<int>(controls_.size()), desc ? *desc : empty, label);
    control->moveTo(PanelMetrics::kMargin, stackY_);
    stackY_ += control->whole().h + PanelMetrics::kStackGap;
    controls_.push_back(std::move(control));
    return controls_.back().get();
}

Control* Panel::control(int index) const {
    if (index < 0 || index >= static_cast<int>(controls_.size())) return nullptr;
    return controls_[static_cast<size_t>(index)].get();
}

// occurrence counts from 1: the second control labelled "Size" is occurrence 2, and 0 or less
// never matches.
Control* Panel::controlLabelled(const std::string& label, int occurrence) const {
    int seen = 0;
    for (const auto& control : controls_)
        if (control->label() == label && ++seen == occurrence) return control.get();
    return nullptr;
}

// Searches from the last added control, so the later of two overlapping controls wins; hidden
// controls are skipped.
Control* Panel::controlAt(int x, int y) const {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        if ((*it)->visible() && (*it)->hot().contains(x, y)) return it->get();
    return nullptr;
}

int Panel::width() const {
    // An explicit width wins; otherwise the rightmost control edge plus the margin, with at least
    // 160.
    if (w_ > 0) return w_;
    int right = 160;
    for (const auto& control : controls_) {
        const PanelRect all = control->whole();
        right = std::max(right, all.x + all.w + PanelMetrics::kMargin);
    }
    return right;
}

int Panel::contentHeight() const {
    // Excludes the button bar; with no explicit height it is the lowest control edge plus the
    // margin, with at least 40.
    if (h_ > 0) return h_;
    int bottom = 40;
    for (const auto& control : controls_) {
        const PanelRect all = control->whole();
        bottom = std::max(bottom, all.y + all.h + PanelMetrics::kMargin);
    }
    return bottom;
}

int Panel::fullHeight() const {
    return contentHeight() + ((openFlags_ & HOST_PANF_NOBUTT) ? 0 : PanelMetrics::kButtonBar);
}

PanelRect Panel::okButton() const {
    if (openFlags_ & HOST_PANF_NOBUTT) return {};
    const int y = contentHeight() + 6;
    // With Cancel shown, OK moves left by one button and an 8-pixel gap: at width 300, OK sits at
    // 116 and Cancel at 212.
    if (hasCancel()) return {width() - 2 * 88 - 8, y, 80, 20};
    return {width() - 88, y, 80, 20};
}

PanelRect Panel::cancelButton() const {
    if ((openFlags_ & HOST_PANF_NOBUTT) || !hasCancel()) return {};
    return {width() - 88, contentHeight() + 6, 80, 20};
}

void Panel::get(int tag, HostPanelValue& value) const {
    switch (tag) {
        case HOST_PAN_X: putInt(value, x_); break;
        case HOST_PAN_Y: putInt(value, y_); break;
        case HOST_PAN_W: putInt(value, width()); break;
        case HOST_PAN_H: putInt(value, contentHeight()); break;
        case HOST_PAN_TITLE:
            if (value.type == HOST_PV_STRING) writeText(value, title_);
            break;
        case HOST_PAN_USERDATA: putPointer(value, userData_); break;
        case HOST_PAN_USERDRAW: putPointer(value, reinterpret_cast<void*>(drawCallback_)); break;
        case HOST_PAN_USEROPEN: putPointer(value, reinterpret_cast<void*>(openCallback_)); break;
        case HOST_PAN_USERCLOSE: putPointer(value, reinterpret_cast<void*>(closeCallback_)); break;
        case HOST_PAN_USERACTIVATE: putPointer(value, reinterpret_cast<void*>(activateCallback_)); break;
        case HOST_PAN_USERKEYS: putPointer(value, reinterpret_cast<void*>(keyCallback_)); break;
        case HOST_PAN_USERKEYUPS: putPointer(value, reinterpret_cast<void*>(keyUpCallback_)); break;
        case HOST_PAN_MOUSEX: putInt(value, mouseX_); break;
        case HOST_PAN_MOUSEY: putInt(value, mouseY_); break;
        // Reads -1 while the panel is open, then the result of its last close.
        case HOST_PAN_RESULT: putInt(value, isOpen_ ? -1 : result_); break;
        default: break;
    }
}

void Panel::set(int tag, const HostPanelValue& value) {
    switch (tag) {
        case HOST_PAN_X: x_ = readInt(value); break;
        case HOST_PAN_Y: y_ = readInt(value); break;
        // Negative sizes become 0, which returns width and height to their automatic values.
        case HOST_PAN_W: w_ = std::max(0, readInt(value)); invalidate(); break;
        case HOST_PAN_H: h_ = std::max(0, readInt(value)); invalidate(); break;
        case HOST_PAN_TITLE:
            // Only a non-null string changes the title.
            if (value.type == HOST_PV_STRING && value.str.buf) title_ = value.str.buf;
            break;
        case HOST_PAN_USERDATA: userData_ = value.ptr.ptr; break;
        case HOST_PAN_USERDRAW: drawCallback_ = reinterpret_cast<HostPanelDrawFunc>(value.ptr.ptr); break;
        case HOST_PAN_USEROPEN: openCallback_ = reinterpret_cast<HostPanelHookFunc>(value.ptr.ptr); break;
        case HOST_PAN_USERCLOSE: closeCallback_ = reinterpret_cast<HostPanelHookFunc>(value.ptr.ptr); break;
        case HOST_PAN_USERACTIVATE: activateCallback_ = reinterpret_cast<HostPanelHookFunc>(value.ptr.ptr); break;
        case HOST_PAN_USERKEYS: keyCallback_ = reinterpret_cast<HostPanelKeyFunc>(value.ptr.ptr); break;
        case HOST_PAN_USERKEYUPS: keyUpCallback_ = reinterpret_cast<HostPanelKeyFunc>(value.ptr.ptr); break;
        default: break;
    }
}

// The surface is recreated at the current size, at least 1x1, whenever the size changed, which
// also marks it dirty. painting_ keeps a call made during paintPanel from starting a second paint.
cairo_surface_t* Panel::drawTarget() {
    const int w = std::max(1, width()), h = std::max(1, fullHeight());
    if (!surface_ || cairo_image_surface_get_width(surface_.get()) != w ||
        cairo_image_surface_get_height(surface_.get()) != h) {
        surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        dirty_ = true;
    }
    // Drawing goes on top of the current picture, as on a real screen.
    if (dirty_ && !painting_) {
        painting_ = true;
        dirty_ = false;
        paintPanel(*this);
        painting_ = false;
    }
    return surface_.get();
}

cairo_surface_t* Panel::picture() { return drawTarget(); }

void Panel::invalidate() {
    if (painting_) return;  // a draw callback touching a control does not call for a repaint
    dirty_ = true;
    // Only an open panel tells the system, and through it the driver, that it changed.
    if (isOpen_) system_.changed(*this);
}

bool Panel::writePng(const std::string& path, std::string& error) {
    // Forces a fresh paint, so the file shows the current state even if nothing was marked dirty.
    invalidate();
    picture();
    const cairo_status_t status = cairo_surface_write_to_png(surface_.get(), path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

void Panel::callDrawCallback() {
    // Always asks for HOST_DR_RENDER mode.
    if (drawCallback_) drawCallback_(reinterpret_cast<HostPanelID>(this), userData_, HOST_DR_RENDER);
}

void Panel::keyDown(int key) {
    if (keyCallback_) keyCallback_(reinterpret_cast<HostPanelID>(this), userData_, key);
}

void Panel::keyUp(int key) {
    if (keyUpCallback_) keyUpCallback_(reinterpret_cast<HostPanelID>(this), userData_, key);
}

// ---- PanelSystem -------------------------------------------------------------------------------

PanelSystem::PanelSystem() = default;

PanelSystem::~PanelSystem() {
    // Panels left by a module go without their callbacks: the module may be gone already.
    open_.clear();
    panels_.clear();
}

Panel* PanelSystem::create(const std::string& title) {
    // Serials only increase, so a destroyed panel's serial is never given to a new panel of this
    // system.
    panels_.push_back(std::make_unique<Panel>(*this, title, nextSerial_++));
    return panels_.back().get();
}

void PanelSystem::destroy(Panel* panel) {
    if (!alive(panel)) return;
    // Closing runs the close callback, which may destroy the panel itself; hence the second check.
    if (panel->isOpen_) close(*panel, 0);
    if (!alive(panel)) return;  // its close callback destroyed it already
    auto found = std::find_if(panels_.begin(), panels_.end(),
                              [panel](const std::unique_ptr<Panel>& kept) { return kept.get() == panel; });
    if (found != panels_.end()) panels_.erase(found);
}

// Compares pointers against the owned panels, so a stale pointer can be tested without
// dereferencing it.
bool PanelSystem::alive(const Panel* panel) const {
    return panel && std::any_of(panels_.begin(), panels_.end(),
                                [panel](const std::unique_ptr<Panel>& kept) { return kept.get() == panel; });
}

bool PanelSystem::alive(int serial) const { return bySerial(serial) != nullptr; }

Panel* PanelSystem::bySerial(int serial) const {
    for (const auto& panel : panels_)
        if (panel->serial_ == serial) return panel.get();
    return nullptr;
}

Panel* PanelSystem::top() const { return open_.empty() ? nullptr : open_.back(); }

// The newest result for the serial wins; -1 if the panel was never closed.
int PanelSystem::resultOf(int serial) const {
    for (auto it = results_.rbegin(); it != results_.rend(); ++it)
        if (it->first == serial) return it->second;
    return -1;
}

int PanelSystem::open(Panel& panel, int flags) {
    // A panel that is already open is not reopened: a blocking call returns 0, a non-blocking one
    // 1.
    if (panel.isOpen_) return (flags & HOST_PANF_BLOCKING) ? 0 : 1;
    const int serial = panel.serial_;
    panel.isOpen_ = true;
    panel.openFlags_ = flags;
    panel.result_ = -1;
    open_.push_back(&panel);
    // Show the window, then run the open callback, then activate it if it is still open. Each
    // callback may destroy the panel, and then the open returns 0.
    if (driver_) driver_->shown(panel);
    if (panel.openCallback_) panel.openCallback_(reinterpret_cast<HostPanelID>(&panel), panel.userData_);
    if (!alive(serial)) return 0;
    if (panel.activateCallback_ && panel.isOpen_)
        panel.activateCallback_(reinterpret_cast<HostPanelID>(&panel), panel.userData_);
    if (!alive(serial)) return 0;
    panel.invalidate();
    if (!(flags & HOST_PANF_BLOCKING)) return 1;
    if (panel.isOpen_) {
        // Without a driver, or after its loop ends with the panel still open, the panel is closed
        // as accepted with 1.
        if (driver_) driver_->runModal(panel);
        Panel* still = bySerial(serial);
        if (still && still->isOpen_) close(*still, 1);
    }
    // The result recorded for this serial, never below 0.
    return std::max(0, resultOf(serial));
}

void PanelSystem::close(Panel& panel, int result) {
    if (!panel.isOpen_) return;
    // The hook runs before the outermost (first opened) panel closes, while it is still marked
    // open.
    if (!open_.empty() && open_.front() == &panel && beforeOutermostCloses_) beforeOutermostCloses_(panel);
    panel.isOpen_ = false;
    panel.result_ = result;
    // The result is recorded before the driver and callback run, so resultOf finds it even if the
    // callback destroys the panel.
    results_.emplace_back(panel.serial_, result);
    open_.erase(std::remove(open_.begin(), open_.end(), &panel), open_.end());
    if (driver_) driver_->hidden(panel);
    if (panel.closeCallback_) panel.closeCallback_(reinterpret_cast<HostPanelID>(&panel), panel.userData_);
}

cairo_surface_t* PanelSystem::createRaster(int w, int h) {
    // Each side must be 1 to 16384; failed sizes or surfaces give null and nothing is kept.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
    SurfacePtr raster(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    if (cairo_surface_status(raster.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    rasters_.push_back(std::move(raster));  // a new image surface is cleared to black
    return rasters_.back().get();
}

void PanelSystem::destroyRaster(cairo_surface_t* raster) {
    // Rasters are released by pointer; a pointer the system does not own is ignored.
    rasters_.erase(std::remove_if(rasters_.begin(), rasters_.end(),
                                  [raster](const SurfacePtr& kept) { return kept.get() == raster; }),
                   rasters_.end());
}

bool PanelSystem::ownsRaster(const cairo_surface_t* raster) const {
    return raster && std::any_of(rasters_.begin(), rasters_.end(),
                                 [raster](const SurfacePtr& kept) { return kept.get() == raster; });
}

void PanelSystem::closeAll(int result) {
    while (!open_.empty()) close(*open_.back(), result);
}

}  // namespace vhost
