// XPanels: the module's tables kept as given, and the classic panel built from them when the
// panel is shown. Values go between the controls and the module's get / set pair (view panels)
// or the panel's own store (form panels); every change re-reads the values, applies the enable
// map and calls the change callback.
#include "host/panels/xpanel.h"

#include <algorithm>
#include <cstring>

#include "host/services/service_binding.h"

namespace vhost {

namespace {

// How one value's storage is read: Int is an int, Real a double, Color three doubles, Text a
// NUL-terminated char buffer. None values are never loaded or written.
enum class ValueKind { Int, Real, Color, Text, None };

ValueKind kindOfDataType(const std::string& type) {
    // "choice" values are stored as an int index. Any unlisted type gives None, so its control
    // shows no value and its edits are dropped.
    if (type == "integer" || type == "choice") return ValueKind::Int;
    if (type == "float" || type == "double" || type == "percent" || type == "angle" ||
        type == "distance")
        return ValueKind::Real;
    if (type == "color") return ValueKind::Color;
    if (type == "string") return ValueKind::Text;
    return ValueKind::None;
}

// The value kind a control class holds when no data description names one.
ValueKind kindOfClass(const std::string& cls) {
    // Used only when no data description names the id; an unknown class falls back to Int.
    if (cls == "float" || cls == "percent" || cls == "angle" || cls == "distance") return ValueKind::Real;
    if (cls == "color") return ValueKind::Color;
    if (cls == "string" || cls == "sPresetText") return ValueKind::Text;
    return ValueKind::Int;
}

// The classic control built for each XPanel class. Null means no control is built, so that entry
// gets no handle and is skipped in loading and layout.
const char* classicKind(const std::string& cls) {
    if (cls == "integer") return "MiniSliderControl";
    if (cls == "float" || cls == "distance") return "FloatControl";
    if (cls == "percent") return "PercentControl";
    if (cls == "angle") return "AngleControl";
    if (cls == "color") return "MiniRGBControl";
    if (cls == "string" || cls == "sPresetText") return "EditControl";
    if (cls == "iBoolean") return "BoolControl";
    if (cls == "iPopChoice") return "PopupControl";
    if (cls == "iChoice") return "ChoiceControl";
    if (cls == "vButton") return "BoolButtonControl";
    return nullptr;
}

// Size of every text buffer, both the form store's and userChanged's. Longer strings are cut to
// 255 characters plus the NUL.
constexpr int kTextSize = 256;
constexpr int kMargin = 8;
constexpr int kRowGap = 4;

}  // namespace

// Holds the module's tables for as long as the panel exists. The classic panel, panel_, exists
// only between build and teardown.
class XPanel {
public:
    struct Control {
        // id comes from the module's table. handle is non-null only while the classic panel
        // exists. owner lets the static onControl callback reach the panel.
        unsigned int id = 0;
        std::string label;
        std::string cls;
        HostControlID handle = nullptr;
        XPanel* owner = nullptr;
    };
    // One id's slot in the form store; only the member matching the id's ValueKind is used.
    struct FormValue {
        int i = 0;
        double d[3] = {0, 0, 0};
        char text[kTextSize] = {0};
    };

    XPanel(XPanels& owner, int type) : owner_(owner), type_(type) {}
    ~XPanel() { teardown(); }

    int type() const { return type_; }
    // The handle is the object's own address; XPanels keys panels_ by it and find maps it back.
    HostXPanelID handle() { return reinterpret_cast<HostXPanelID>(this); }

    void addControls(const HostXPanelControl* controls) {
        // The list ends at the first entry with id 0, or at once when it is null. Order is kept,
        // and later determines build and layout order.
        for (const HostXPanelControl* c = controls; c && c->id; ++c) {
            Control control;
            control.id = c->id;
            control.label = c->label ? c->label : "";
            control.cls = c->controlClass ? c->controlClass : "";
            control.owner = this;
            controls_.push_back(control);
        }
    }
    void describe(const HostXPanelData* data, HostXPanelGetFunc get, HostXPanelSetFunc set) {
        // Same zero-terminated list. A null dataType becomes "", which maps to None.
        for (const HostXPanelData* d = data; d && d->id; ++d)
            dataTypes_[d->id] = d->dataType ? d->dataType : "";
        get_ = get;
        set_ = set;
    }
    void hint(const HostXPanelHint* hints) {
        // The list ends at HOST_XH_END. A later hint for the same id replaces an earlier one,
        // except enable hints, which add up. Label hints touch only controls already added, so
        // they count only after addControls.
        for (const HostXPanelHint* h = hints; h && h->tag != HOST_XH_END; ++h) {
            switch (h->tag) {
            case HOST_XH_RANGE: ranges_[h->id] = {h->fmin, h->fmax}; break;
            case HOST_XH_ITEMS: items_[h->id] = copyList(h->items); break;
            case HOST_XH_LABEL:
                for (Control& c : controls_)
                    if (c.id == h->id) c.label = h->label ? h->label : "";
                break;
            case HOST_XH_GROUP: groups_[h->id] = {h->label ? h->label : "", copyIds(h->members)}; break;
            // Only one tab set is kept; a second tabs hint replaces the first.
            case HOST_XH_TABS: tabs_ = {h->id, copyIds(h->members)}; break;
            case HOST_XH_ENABLE: enables_.push_back({h->id, copyIds(h->members)}); break;
            case HOST_XH_BUTTON: buttons_[h->id] = h->button; break;
            case HOST_XH_CHANGE: change_ = h->change; break;
            case HOST_XH_TITLE: title_ = h->label ? h->label : ""; break;
            default: break;
            }
        }
    }
    void setInstance(void* instance) { instance_ = instance; }
    void* instance() const { return instance_; }
    void setUserData(unsigned int id, void* data) { userData_[id] = data; }
    void* userData(unsigned int id) const {
        auto it = userData_.find(id);
        return it == userData_.end() ? nullptr : it->second;
    }

    void* formGet(unsigned int id) {
        // Null for an id never set. Otherwise the pointer is into form_'s node, which std::map
        // does not move as other ids are added.
        auto it = form_.find(id);
        if (it == form_.end()) return nullptr;
        switch (valueKind(id)) {
        case ValueKind::Int: return &it->second.i;
        case ValueKind::Real:
        case ValueKind::Color: return it->second.d;
        case ValueKind::Text: return it->second.text;
        case ValueKind::None: return nullptr;
        }
        return nullptr;
    }
    void formSet(unsigned int id, const void* value) {
        if (!value) return;
        // The slot is created on first set. Real keeps only d[0]; Color copies three doubles; Text
        // is truncated to fit. While shown, the controls re-read at once.
        FormValue& v = form_[id];
        switch (valueKind(id)) {
        case ValueKind::Int: v.i = *static_cast<const int*>(value); break;
        case ValueKind::Real: v.d[0] = *static_cast<const double*>(value); break;
        case ValueKind::Color: std::memcpy(v.d, value, sizeof(v.d)); break;
        case ValueKind::Text:
            std::strncpy(v.text, static_cast<const char*>(value), kTextSize - 1);
            v.text[kTextSize - 1] = '\0';
            break;
        case ValueKind::None: break;
        }
        if (panel_) loadValues();
    }

    // Builds the classic panel and opens it: blocking → 1 OK / 0 Cancel.
    int show(bool blocking) {
        const HostPanelFuncs* pf = owner_.panelFuncs();
        // Returns 0 without panel services or while the panel is already shown.
        if (!pf || panel_) return 0;
        if (!build(*pf)) return 0;
        // A blocking show returns open's result after the panel closes, then tears down so it can
        // be shown again. A non-blocking show keeps panel_ until teardown, and each further show
        // returns 0 until then.
        const int result = pf->open(panel_, blocking ? (HOST_PANF_BLOCKING | HOST_PANF_CANCEL) : 0);
        if (blocking) teardown();
        return result;
    }
    void refresh() {
        if (panel_) loadValues();
    }

private:
    // Copies null-terminated lists, so the module's arrays need not outlive the hint call.
    static std::vector<std::string> copyList(const char* const* items) {
        std::vector<std::string> out;
        for (const char* const* i = items; i && *i; ++i) out.emplace_back(*i);
        return out;
    }
    // Copies zero-terminated id lists; a null list gives an empty one.
    static std::vector<unsigned int> copyIds(const unsigned int* ids) {
        std::vector<unsigned int> out;
        for (const unsigned int* i = ids; i && *i; ++i) out.push_back(*i);
        return out;
    }

    // Precedence: the data description's type, then the control's class, then Int.
    ValueKind valueKind(unsigned int id) const {
        auto it = dataTypes_.find(id);
        if (it != dataTypes_.end()) return kindOfDataType(it->second);
        for (const Control& c : controls_)
            if (c.id == id) return kindOfClass(c.cls);
        return ValueKind::Int;
    }
    // Same precedence as valueKind. Percent values are stored as fractions and shown times 100.
    bool isPercent(unsigned int id) const {
        auto it = dataTypes_.find(id);
        if (it != dataTypes_.end()) return it->second == "percent";
        for (const Control& c : controls_)
            if (c.id == id) return c.cls == "percent";
        return false;
    }

    // The value of id: from the viewed instance or the form store; null when there is none.
    void* readValue(unsigned int id) {
        // View panels read through the module's get with the viewed instance; without either, the
        // value is null.
        if (type_ == HOST_XP_VIEW) return get_ && instance_ ? get_(instance_, id) : nullptr;
        return formGet(id);
    }
    void writeValue(unsigned int id, void* value) {
        if (type_ == HOST_XP_VIEW) {
            if (set_ && instance_) set_(instance_, id, value);
            return;
        }
        formSet(id, value);
    }

    bool build(const HostPanelFuncs& pf) {
        // Build order: tab control, one classic control per buildable class, layout, then the
        // panel's user data and open callback. Values are loaded last.
        panel_ = pf.create(title_.empty() ? "XPanel" : title_.c_str());
        if (!panel_) return false;
        HostPanelValue data{};
        data.type = HOST_PV_PTR;
        int y = kMargin;
        if (tabs_.id) {
            tabLabels_.clear();
            // Each tab is labelled with its group's label. A member id with no group hint gets an
            // empty group, so that tab's label is "".
            for (unsigned int group : tabs_.members) tabLabels_.push_back(groups_[group].label);
            tabItems_.clear();
            // tabItems_ points into tabLabels_, so both are members and stay alive with the panel;
            // the list is null-terminated.
            for (const std::string& label : tabLabels_) tabItems_.push_back(label.c_str());
            tabItems_.push_back(nullptr);
            HostControlDesc desc{};
            desc.items = tabItems_.data();
            tabControl_ = pf.addControl(panel_, "TabChoiceControl", &desc, nullptr);
            if (tabControl_) {
                setInt(pf, tabControl_, HOST_CTL_X, kMargin);
                setInt(pf, tabControl_, HOST_CTL_Y, y);
                data.ptr.ptr = this;
                pf.ctlSet(tabControl_, HOST_CTL_USERDATA, &data);
                data.ptr.ptr = reinterpret_cast<void*>(&XPanel::onTab);
                pf.ctlSet(tabControl_, HOST_CTL_USEREVENT, &data);
                // Controls start below the tab control, with two row gaps after it.
                y += getInt(pf, tabControl_, HOST_CTL_H) + kRowGap * 2;
            }
        }
        itemLists_.clear();
        for (Control& c : controls_) {
            const char* kind = classicKind(c.cls);
            if (!kind) continue;
            HostControlDesc desc{};
            auto items = items_.find(c.id);
            if (items != items_.end()) {
                // The pointer arrays live in itemLists_ because the classic control keeps
                // desc.items.
                std::vector<const char*>& list = itemLists_[c.id];
                for (const std::string& item : items->second) list.push_back(item.c_str());
                list.push_back(nullptr);
                desc.items = list.data();
            }
            auto range = ranges_.find(c.id);
            // Range bounds are truncated to int: a range of 0.5..2.5 gives 0..2. Without a range
            // hint the bounds are -1000000..1000000.
            desc.min = range != ranges_.end() ? static_cast<int>(range->second.first) : -1000000;
            desc.max = range != ranges_.end() ? static_cast<int>(range->second.second) : 1000000;
            desc.width = c.cls == "string" || c.cls == "sPresetText" ? 24 : 0;
            c.handle = pf.addControl(panel_, kind, &desc, c.label.empty() ? nullptr : c.label.c_str());
            if (!c.handle) continue;
            // User data is the Control's address inside controls_. controls_ must therefore not
            // grow while the panel exists, or these addresses would move.
            data.ptr.ptr = &c;
            pf.ctlSet(c.handle, HOST_CTL_USERDATA, &data);
            data.ptr.ptr = reinterpret_cast<void*>(&XPanel::onControl);
            pf.ctlSet(c.handle, HOST_CTL_USEREVENT, &data);
        }
        // Editable parts in one column, whatever the labels' widths; every tab starts at the
        // same row under the tab control.
        int labelColumn = 0;
        // Label width is W minus HOTW. The widest label fixes one column where every editable part
        // starts.
        for (const Control& c : controls_)
            if (c.handle)
                labelColumn = std::max(labelColumn, getInt(pf, c.handle, HOST_CTL_W) -
                                                        getInt(pf, c.handle, HOST_CTL_HOTW));
        std::map<unsigned int, int> rowOfTab;
        for (Control& c : controls_) {
            if (!c.handle) continue;
            const int tab = tabOf(c.id);
            // Each tab keeps its own row counter, seeded from y when its first control is placed.
            // Untabbed controls advance y itself.
            int& row = tab >= 0 ? rowOfTab.try_emplace(tab, y).first->second : y;
            const int labelWidth = getInt(pf, c.handle, HOST_CTL_W) - getInt(pf, c.handle, HOST_CTL_HOTW);
            // With labelColumn 60 and a 40-wide label, x = 8 + 60 - 40 = 28, so the editable part
            // starts at 68, as it does for every other control.
            setInt(pf, c.handle, HOST_CTL_X, kMargin + labelColumn - labelWidth);
            setInt(pf, c.handle, HOST_CTL_Y, row);
            row += getInt(pf, c.handle, HOST_CTL_H) + kRowGap;
        }
        HostPanelValue user{};
        user.type = HOST_PV_PTR;
        user.ptr.ptr = this;
        // The open callback reloads the values each time the panel opens.
        pf.panSet(panel_, HOST_PAN_USERDATA, &user);
        user.ptr.ptr = reinterpret_cast<void*>(&XPanel::onOpen);
        pf.panSet(panel_, HOST_PAN_USEROPEN, &user);
        loadValues();
        return true;
    }

    // Index of the tab whose groups hold id; -1 when it is in none.
    int tabOf(unsigned int id) const {
        // Searches each tab's group and the groups it holds, one level deep only. An id not found
        // is untabbed and shown on every tab.
        for (size_t t = 0; t < tabs_.members.size(); ++t) {
            auto group = groups_.find(tabs_.members[t]);
            if (group == groups_.end()) continue;
            const std::vector<unsigned int>& members = group->second.members;
            if (std::find(members.begin(), members.end(), id) != members.end()) return static_cast<int>(t);
            // A group may hold further groups.
            for (unsigned int member : members) {
                auto inner = groups_.find(member);
                if (inner != groups_.end() &&
                    std::find(inner->second.members.begin(), inner->second.members.end(), id) !=
                        inner->second.members.end())
                    return static_cast<int>(t);
            }
        }
        return -1;
    }

    // Helpers for the int-valued control attributes: position, size and tab value.
    static void setInt(const HostPanelFuncs& pf, HostControlID ctl, int tag, int v) {
        HostPanelValue value{};
        value.type = HOST_PV_INT;
        value.intv.value = v;
        pf.ctlSet(ctl, tag, &value);
    }
    static int getInt(const HostPanelFuncs& pf, HostControlID ctl, int tag) {
        HostPanelValue value{};
        value.type = HOST_PV_INT;
        pf.ctlGet(ctl, tag, &value);
        return value.intv.value;
    }

    void loadValues() {
        // Copies each built control's value from readValue into the control, then redoes
        // visibility and ghosting. Ids with no value leave their control as it is.
        const HostPanelFuncs* pf = owner_.panelFuncs();
        if (!pf || !panel_) return;
        for (Control& c : controls_) {
            if (!c.handle) continue;
            void* raw = readValue(c.id);
            if (!raw) continue;
            HostPanelValue value{};
            switch (valueKind(c.id)) {
            case ValueKind::Int:
                value.type = HOST_PV_INT;
                value.intv.value = *static_cast<int*>(raw);
                break;
            case ValueKind::Real:
                // A Real value on an int-class control is truncated: 2.7 shows as 2.
                if (kindOfClass(c.cls) == ValueKind::Int) {
                    value.type = HOST_PV_INT;
                    value.intv.value = static_cast<int>(*static_cast<double*>(raw));
                } else {
                    value.type = HOST_PV_FLOAT;
                    // Percent values are shown times 100: 0.25 shows as 25.
                    value.flt.value = *static_cast<double*>(raw) * (isPercent(c.id) ? 100.0 : 1.0);
                }
                break;
            case ValueKind::Color: {
                value.type = HOST_PV_IVEC;
                const double* rgb = static_cast<double*>(raw);
                for (int i = 0; i < 3; ++i)
                    value.ivec.val[i] = static_cast<int>(std::clamp(rgb[i], 0.0, 1.0) * 255.0 + 0.5);
                break;
            }
            case ValueKind::Text:
                value.type = HOST_PV_STRING;
                // The string control reads straight from the stored buffer; bufLen includes the
                // NUL.
                value.str.buf = static_cast<char*>(raw);
                value.str.bufLen = static_cast<int>(std::strlen(value.str.buf)) + 1;
                break;
            case ValueKind::None: continue;
            }
            pf->ctlSet(c.handle, HOST_CTL_VALUE, &value);
        }
        applyLayout();
    }

    // Tabs show their own controls; the enable map ghosts controls whose switch is off.
    void applyLayout() {
        const HostPanelFuncs* pf = owner_.panelFuncs();
        if (!pf || !panel_) return;
        int shownTab = -1;
        if (tabControl_) shownTab = getInt(*pf, tabControl_, HOST_CTL_VALUE);
        for (Control& c : controls_) {
            if (!c.handle) continue;
            const int tab = tabOf(c.id);
            // Controls of tabs not shown are erased. Untabbed controls are always drawn, ghosted
            // when disabled.
            if (tab >= 0 && tab != shownTab) {
                pf->ctlDraw(c.handle, HOST_DR_ERASE);
                continue;
            }
            pf->ctlDraw(c.handle, enabled(c.id) ? HOST_DR_RENDER : HOST_DR_GHOST);
        }
    }
    // Disabled when any enable entry lists the id, directly or through a group it names, and that
    // switch's value is zero. Switches with no value are ignored. Real switches compare as
    // doubles; all others are read as an int.
    bool enabled(unsigned int id) {
        for (const Enable& e : enables_) {
            const bool controls = std::find(e.members.begin(), e.members.end(), id) != e.members.end() ||
                                  std::any_of(e.members.begin(), e.members.end(), [&](unsigned int m) {
                                      auto g = groups_.find(m);
                                      return g != groups_.end() &&
                                             std::find(g->second.members.begin(), g->second.members.end(), id) !=
                                                 g->second.members.end();
                                  });
            if (!controls) continue;
            void* raw = readValue(e.id);
            if (!raw) continue;
            const ValueKind kind = valueKind(e.id);
            const bool on = kind == ValueKind::Real ? *static_cast<double*>(raw) != 0.0
                                                    : *static_cast<int*>(raw) != 0;
            if (!on) return false;
        }
        return true;
    }

    void userChanged(Control& c) {
        const HostPanelFuncs* pf = owner_.panelFuncs();
        if (!pf) return;
        auto button = buttons_.find(c.id);
        // A button with a callback runs it instead of writing a value.
        if (button != buttons_.end() && button->second) {
            button->second(handle(), c.id);
        } else {
            HostPanelValue value{};
            int i = 0;
            double d[3] = {0, 0, 0};
            char text[kTextSize] = {0};
            void* store = nullptr;
            // Reads the control in the representation loadValues wrote, then converts back:
            // percent divided by 100, color channels divided by 255.
            switch (valueKind(c.id)) {
            case ValueKind::Int:
                value.type = HOST_PV_INT;
                pf->ctlGet(c.handle, HOST_CTL_VALUE, &value);
                i = value.intv.value;
                store = &i;
                break;
            case ValueKind::Real:
                if (kindOfClass(c.cls) == ValueKind::Int) {
                    value.type = HOST_PV_INT;
                    pf->ctlGet(c.handle, HOST_CTL_VALUE, &value);
                    d[0] = value.intv.value;
                } else {
                    value.type = HOST_PV_FLOAT;
                    pf->ctlGet(c.handle, HOST_CTL_VALUE, &value);
                    d[0] = value.flt.value / (isPercent(c.id) ? 100.0 : 1.0);
                }
                store = d;
                break;
            case ValueKind::Color:
                value.type = HOST_PV_IVEC;
                pf->ctlGet(c.handle, HOST_CTL_VALUE, &value);
                // 128 becomes 128/255 ≈ 0.502, so a round trip through the control can shift a
                // color slightly.
                for (int k = 0; k < 3; ++k) d[k] = value.ivec.val[k] / 255.0;
                store = d;
                break;
            case ValueKind::Text:
                value.type = HOST_PV_STRING;
                value.str.buf = text;
                value.str.bufLen = kTextSize;
                pf->ctlGet(c.handle, HOST_CTL_VALUE, &value);
                // Forces a closing NUL even if the control filled the whole buffer.
                text[kTextSize - 1] = '\0';
                store = text;
                break;
            // No value kind: nothing is written, and the change callback is not called.
            case ValueKind::None: return;
            }
            writeValue(c.id, store);
        }
        if (change_) change_(handle(), c.id, HOST_XP_EVENT_VALUE);
        // Re-read whatever set answered: a button or a change callback may change other values.
        loadValues();
    }

    static void onControl(HostControlID, void* userData) {
        // The user data is the Control set in build; its owner does the work.
        Control* c = static_cast<Control*>(userData);
        if (c && c->owner) c->owner->userChanged(*c);
    }
    static void onTab(HostControlID, void* userData) {
        XPanel* panel = static_cast<XPanel*>(userData);
        if (!panel) return;
        panel->applyLayout();
        // Besides redoing the layout, a tab change is reported to the change callback under the
        // tab hint's id.
        if (panel->change_) panel->change_(panel->handle(), panel->tabs_.id, HOST_XP_EVENT_VALUE);
    }
    static void onOpen(HostPanelID, void* userData) {
        XPanel* panel = static_cast<XPanel*>(userData);
        if (panel) panel->loadValues();
    }

    void teardown() {
        const HostPanelFuncs* pf = owner_.panelFuncs();
        // Clearing the handles makes loadValues and applyLayout skip every control until the next
        // build.
        if (panel_ && pf) pf->destroy(panel_);
        panel_ = nullptr;
        tabControl_ = nullptr;
        for (Control& c : controls_) c.handle = nullptr;
    }

    struct Group {
        std::string label;
        std::vector<unsigned int> members;
    };
    struct Tabs {
        unsigned int id = 0;
        std::vector<unsigned int> members;
    };
    struct Enable {
        unsigned int id;
        std::vector<unsigned int> members;
    };

    // Supplies the panel functions on every call, so it must outlive this panel.
    XPanels& owner_;
    int type_;
    std::vector<Control> controls_;
    std::map<unsigned int, std::string> dataTypes_;
    HostXPanelGetFunc get_ = nullptr;
    HostXPanelSetFunc set_ = nullptr;
    std::map<unsigned int, std::pair<double, double>> ranges_;
    std::map<unsigned int, std::vector<std::string>> items_;
    // Null-terminated pointer arrays into items_, kept for the classic controls of the current
    // build.
    std::map<unsigned int, std::vector<const char*>> itemLists_;
    std::map<unsigned int, Group> groups_;
    Tabs tabs_;
    std::vector<std::string> tabLabels_;
    std::vector<const char*> tabItems_;
    std::vector<Enable> enables_;
    std::map<unsigned int, HostXPanelButtonFunc> buttons_;
    HostXPanelChangeFunc change_ = nullptr;
    std::string title_;
    void* instance_ = nullptr;
    std::map<unsigned int, void*> userData_;
    // Values of form panels; view panels keep theirs in the module's instance.
    std::map<unsigned int, FormValue> form_;
    HostPanelID panel_ = nullptr;
    HostControlID tabControl_ = nullptr;
};

XPanels::XPanels() = default;
XPanels::~XPanels() = default;

HostXPanelID XPanels::create(int type, const HostXPanelControl* controls) {
    // Only view and form types are accepted. panels_ owns the new XPanel under its address handle.
    if (type != HOST_XP_VIEW && type != HOST_XP_FORM) return nullptr;
    auto panel = std::make_unique<XPanel>(*this, type);
    panel->addControls(controls);
    HostXPanelID handle = panel->handle();
    panels_[handle] = std::move(panel);
    return handle;
}

void XPanels::destroy(HostXPanelID panel) {
    // Erasing runs ~XPanel, which tears down a shown classic panel. An unknown handle does
    // nothing.
    panels_.erase(panel);
}

XPanel* XPanels::find(HostXPanelID panel) const {
    auto it = panels_.find(panel);
    return it == panels_.end() ? nullptr : it->second.get();
}

namespace {

XPanel* live(HostXPanelID panel) {
    // A handle that the XPanels from bound<XPanels>() does not hold gives null, so every entry
    // below then does nothing or returns null or 0.
    XPanels* panels = bound<XPanels>();
    return panels ? panels->find(panel) : nullptr;
}

// Positional aggregate initialization: the order must follow HostXPanelFuncs's fields. The last
// two entries are the blocking and non-blocking show.
const HostXPanelFuncs kXPanelFuncs = {
    [](int type, const HostXPanelControl* controls) -> HostXPanelID {
        XPanels* panels = bound<XPanels>();
        return panels ? panels->create(type, controls) : nullptr;
    },
    [](HostXPanelID panel) {
        if (XPanels* panels = bound<XPanels>()) panels->destroy(panel);
    },
    [](HostXPanelID panel, const HostXPanelData* data, HostXPanelGetFunc get, HostXPanelSetFunc set) {
        if (XPanel* p = live(panel)) p->describe(data, get, set);
    },
    [](HostXPanelID panel, const HostXPanelHint* hints) {
        if (XPanel* p = live(panel)) p->hint(hints);
    },
    [](HostXPanelID panel, void* instance) {
        if (XPanel* p = live(panel)) p->setInstance(instance);
    },
    [](HostXPanelID panel) -> void* {
        XPanel* p = live(panel);
        return p ? p->instance() : nullptr;
    },
    [](HostXPanelID panel, unsigned int id, void* data) {
        if (XPanel* p = live(panel)) p->setUserData(id, data);
    },
    [](HostXPanelID panel, unsigned int id) -> void* {
        XPanel* p = live(panel);
        return p ? p->userData(id) : nullptr;
    },
    [](HostXPanelID panel, unsigned int id) -> void* {
        XPanel* p = live(panel);
        return p ? p->formGet(id) : nullptr;
    },
    [](HostXPanelID panel, unsigned int id, void* value) {
        if (XPanel* p = live(panel)) p->formSet(id, value);
    },
    [](HostXPanelID panel) {
        if (XPanel* p = live(panel)) p->refresh();
    },
    [](HostXPanelID panel) -> int {
        XPanel* p = live(panel);
        return p ? p->show(true) : 0;
    },
    [](HostXPanelID panel) -> int {
        XPanel* p = live(panel);
        return p ? p->show(false) : 0;
    },
};

}  // namespace

// The same static table on every call.
const HostXPanelFuncs& XPanels::table() { return kXPanelFuncs; }

}  // namespace vhost
