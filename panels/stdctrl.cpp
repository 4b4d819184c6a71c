// Control placement and binding, the standard callbacks and the editability test.
#include "panels/stdctrl.h"

#include <string.h>

#include "lang/lang.h"
#include "module/global.h"

// Each record is pre-filled with its type and zeroed unions; the accessors below still set the
// type again before every use, since any caller may have reused a record.
HostPanelValue ival = {HOST_PV_INT, {0, 0}, {0, 0}, {nullptr, 0}, {{0, 0, 0}, 0}, {{0, 0, 0}, 0}, {nullptr}};
HostPanelValue ivecval = {HOST_PV_IVEC, {0, 0}, {0, 0}, {nullptr, 0}, {{0, 0, 0}, 0}, {{0, 0, 0}, 0}, {nullptr}};
HostPanelValue fval = {HOST_PV_FLOAT, {0, 0}, {0, 0}, {nullptr, 0}, {{0, 0, 0}, 0}, {{0, 0, 0}, 0}, {nullptr}};
HostPanelValue fvecval = {HOST_PV_FVEC, {0, 0}, {0, 0}, {nullptr, 0}, {{0, 0, 0}, 0}, {{0, 0, 0}, 0}, {nullptr}};
HostPanelValue sval = {HOST_PV_STRING, {0, 0}, {0, 0}, {nullptr, 0}, {{0, 0, 0}, 0}, {{0, 0, 0}, 0}, {nullptr}};
HostControlDesc desc;

namespace {

// Wraps a pointer (user data, callback or draw function) in a record of pointer type.
HostPanelValue ptrValue(void *ptr)
{
    HostPanelValue value = {};
    value.type = HOST_PV_PTR;
    value.ptr.ptr = ptr;
    return value;
}

void setIntTag(const HostPanelFuncs *panf, HostControlID ctl, int tag, int v)
{
    ival.type = HOST_PV_INT;
    ival.intv.value = v;
    panf->ctlSet(ctl, tag, &ival);
}

enum Placement { PLACE_PLAIN = 0, PLACE_X = 1, PLACE_Y = 2, PLACE_XY = 3 };

// Position, then user data, then the event callback, in that order.
void placeAndBind(HostControlID ctl, int x, int y, Placement placement, void *userData,
                  HostControlEventFunc event)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!ctl || !panf || !panf->ctlSet || !panf->ctlGet)
        return;
    // The X shift moves the control left by the width outside its hot area: with W 120 and HOTW
    // 80, x 100 becomes 60.
    if (placement & PLACE_X)
        x -= ctlGetTag(ctl, HOST_CTL_W) - ctlGetTag(ctl, HOST_CTL_HOTW);
    // The Y shift works the same way, with height and hot height.
    if (placement & PLACE_Y)
        y -= ctlGetTag(ctl, HOST_CTL_H) - ctlGetTag(ctl, HOST_CTL_HOTH);
    setIntTag(panf, ctl, HOST_CTL_X, x);
    setIntTag(panf, ctl, HOST_CTL_Y, y);
    HostPanelValue data = ptrValue(userData);
    panf->ctlSet(ctl, HOST_CTL_USERDATA, &data);
    HostPanelValue callback = ptrValue(reinterpret_cast<void *>(event));
    panf->ctlSet(ctl, HOST_CTL_USEREVENT, &callback);
}

void bindStandard(HostControlID ctl, int x, int y, Placement placement, void *target, int length,
                  void *userData, StdAfterChange hook, StdControlBinding *binding,
                  HostControlEventFunc callback)
{
    // A null binding leaves the control wholly unplaced and unbound.
    if (!binding)
        return;
    // The binding's address becomes the control's user data, so the record must live as long as
    // the control can fire events.
    binding->target = target;
    binding->length = length;
    binding->userData = userData;
    binding->afterChange = hook;
    placeAndBind(ctl, x, y, placement, binding, callback);
}

}  // namespace

const HostPanelFuncs *stdPanelFuncs()
{
    return getService<HostPanelFuncs>(&LWPANELFUNCS_GLOBAL_TBL);
}

int ctlGetTag(HostControlID ctl, int tag)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!ctl || !panf || !panf->ctlGet)
        return 0;
    // The value is zeroed before the get, so a host that writes nothing yields 0.
    ival.type = HOST_PV_INT;
    ival.intv.value = 0;
    panf->ctlGet(ctl, tag, &ival);
    return ival.intv.value;
}

int ctlGetInt(HostControlID ctl)
{
    return ctlGetTag(ctl, HOST_CTL_VALUE);
}

void ctlSetInt(HostControlID ctl, int value)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (ctl && panf && panf->ctlSet)
        setIntTag(panf, ctl, HOST_CTL_VALUE, value);
}

double ctlGetFloat(HostControlID ctl)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!ctl || !panf || !panf->ctlGet)
        return 0.0;
    // Same scheme as ctlGetTag: 0.0 when no control or service, or when the host writes nothing.
    fval.type = HOST_PV_FLOAT;
    fval.flt.value = 0.0;
    panf->ctlGet(ctl, HOST_CTL_VALUE, &fval);
    return fval.flt.value;
}

void ctlSetFloat(HostControlID ctl, double value)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!ctl || !panf || !panf->ctlSet)
        return;
    fval.type = HOST_PV_FLOAT;
    fval.flt.value = value;
    panf->ctlSet(ctl, HOST_CTL_VALUE, &fval);
}

void ctlGetStr(HostControlID ctl, char *buffer, int length)
{
    if (!buffer || length <= 0)
        return;
    // The buffer is emptied first, so every early return leaves an empty string.
    buffer[0] = '\0';
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!ctl || !panf || !panf->ctlGet)
        return;
    sval.type = HOST_PV_STRING;
    sval.str.buf = buffer;
    sval.str.bufLen = length;
    panf->ctlGet(ctl, HOST_CTL_VALUE, &sval);
    // The last byte is forced to a terminator in case the host filled all length bytes.
    buffer[length - 1] = '\0';
}

void ctlSetStr(HostControlID ctl, const char *text)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!ctl || !panf || !panf->ctlSet)
        return;
    sval.type = HOST_PV_STRING;
    // Null text is sent as an empty string; bufLen counts the terminator, so "abc" gives 4.
    sval.str.buf = const_cast<char *>(text ? text : "");
    sval.str.bufLen = static_cast<int>(strlen(sval.str.buf)) + 1;
    panf->ctlSet(ctl, HOST_CTL_VALUE, &sval);
}

void ctlGetRGB(HostControlID ctl, int rgb[3])
{
    // The output is zeroed before any check, so a missing control or service yields black.
    rgb[0] = rgb[1] = rgb[2] = 0;
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!ctl || !panf || !panf->ctlGet)
        return;
    ivecval.type = HOST_PV_IVEC;
    panf->ctlGet(ctl, HOST_CTL_VALUE, &ivecval);
    for (int i = 0; i < 3; ++i)
        rgb[i] = ivecval.ivec.val[i];
}

void ctlSetRGB(HostControlID ctl, const int rgb[3])
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!ctl || !panf || !panf->ctlSet)
        return;
    ivecval.type = HOST_PV_IVEC;
    for (int i = 0; i < 3; ++i)
        ivecval.ivec.val[i] = rgb[i];
    panf->ctlSet(ctl, HOST_CTL_VALUE, &ivecval);
}

int isControlEditable(HostControlID ctl)
{
    const int flags = ctlGetTag(ctl, HOST_CTL_FLAGS);
    return (flags == HOST_CTLF_DISABLE || flags == HOST_CTLF_INVISIBLE) ? 0 : 1;
}

void stdCallbackInt(HostControlID ctl, void *userData)
{
    StdControlBinding *binding = static_cast<StdControlBinding *>(userData);
    // Ghosted or hidden controls neither store their value nor run the hook.
    if (!binding || !isControlEditable(ctl))
        return;
    const int value = ctlGetInt(ctl);
    // A null target still runs the hook, so a binding can be a pure change notification.
    if (binding->target)
        *static_cast<int *>(binding->target) = value;
    if (binding->afterChange)
        binding->afterChange(binding->userData);
}

void stdCallbackFloat(HostControlID ctl, void *userData)
{
    StdControlBinding *binding = static_cast<StdControlBinding *>(userData);
    if (!binding || !isControlEditable(ctl))
        return;
    const float value = static_cast<float>(ctlGetFloat(ctl));
    if (binding->target)
        *static_cast<float *>(binding->target) = value;
    if (binding->afterChange)
        binding->afterChange(binding->userData);
}

void stdCallbackStr(HostControlID ctl, void *userData)
{
    StdControlBinding *binding = static_cast<StdControlBinding *>(userData);
    if (!binding || !isControlEditable(ctl))
        return;
    // Reading into the target and writing it back makes the control show exactly what was stored:
    // with length 8, ten typed characters are cut to seven in both.
    if (binding->target && binding->length > 0) {
        char *buffer = static_cast<char *>(binding->target);
        ctlGetStr(ctl, buffer, binding->length);
        ctlSetStr(ctl, buffer);
    }
    if (binding->afterChange)
        binding->afterChange(binding->userData);
}

// Expands to four placement variants per kind; length is 1 because only stdCallbackStr reads it.
#define STD_PLACEMENTS(Kind, TargetType, length)                                                  \
    void setStanderdControl##Kind(HostControlID ctl, int x, int y, TargetType *target,            \
                                  void *userData, StdAfterChange hook, StdControlBinding *binding) \
    {                                                                                             \
        bindStandard(ctl, x, y, PLACE_PLAIN, target, length, userData, hook, binding,             \
                     stdCallback##Kind);                                                          \
    }                                                                                             \
    void setStanderdControl##Kind##X(HostControlID ctl, int x, int y, TargetType *target,         \
                                     void *userData, StdAfterChange hook,                         \
                                     StdControlBinding *binding)                                  \
    {                                                                                             \
        bindStandard(ctl, x, y, PLACE_X, target, length, userData, hook, binding,                 \
                     stdCallback##Kind);                                                          \
    }                                                                                             \
    void setStanderdControl##Kind##Y(HostControlID ctl, int x, int y, TargetType *target,         \
                                     void *userData, StdAfterChange hook,                         \
                                     StdControlBinding *binding)                                  \
    {                                                                                             \
        bindStandard(ctl, x, y, PLACE_Y, target, length, userData, hook, binding,                 \
                     stdCallback##Kind);                                                          \
    }                                                                                             \
    void setStanderdControl##Kind##XY(HostControlID ctl, int x, int y, TargetType *target,        \
                                      void *userData, StdAfterChange hook,                        \
                                      StdControlBinding *binding)                                 \
    {                                                                                             \
        bindStandard(ctl, x, y, PLACE_XY, target, length, userData, hook, binding,                \
                     stdCallback##Kind);                                                          \
    }

// Generates the Int and Float variants, each bound to the matching standard callback.
STD_PLACEMENTS(Int, int, 1)
STD_PLACEMENTS(Float, float, 1)
#undef STD_PLACEMENTS

#define STR_PLACEMENT(Suffix, placement)                                                          \
    void setStanderdControlStr##Suffix(HostControlID ctl, int x, int y, char *buffer, int length, \
                                       void *userData, StdAfterChange hook,                       \
                                       StdControlBinding *binding)                                \
    {                                                                                             \
        bindStandard(ctl, x, y, placement, buffer, length, userData, hook, binding,               \
                     stdCallbackStr);                                                             \
    }
STR_PLACEMENT(, PLACE_PLAIN)
STR_PLACEMENT(X, PLACE_X)
STR_PLACEMENT(Y, PLACE_Y)
STR_PLACEMENT(XY, PLACE_XY)
#undef STR_PLACEMENT

void setCustomControl(HostControlID ctl, int x, int y, void *userData, HostControlEventFunc event)
{
    // Unlike the standard variants, nothing is recorded besides the control's own user data and
    // event.
    placeAndBind(ctl, x, y, PLACE_PLAIN, userData, event);
}

void setCustomControlX(HostControlID ctl, int x, int y, void *userData, HostControlEventFunc event)
{
    placeAndBind(ctl, x, y, PLACE_X, userData, event);
}

void setCustomControlY(HostControlID ctl, int x, int y, void *userData, HostControlEventFunc event)
{
    placeAndBind(ctl, x, y, PLACE_Y, userData, event);
}

void setCustomControlXY(HostControlID ctl, int x, int y, void *userData,
                        HostControlEventFunc event)
{
    placeAndBind(ctl, x, y, PLACE_XY, userData, event);
}

const char **stdItems(const char *const *english, const char **out, int capacity)
{
    // With capacity 3 and {"A","B","C"}, out gets two translated items and a null at index 2; a
    // null english gives only the null, so capacity must be at least 1.
    int n = 0;
    for (; english && english[n] && n < capacity - 1; ++n)
        out[n] = vl_label(english[n]);
    out[n] = nullptr;
    return out;
}

void ctlSetDrawFunc(HostControlID ctl, HostControlDrawFunc draw)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!ctl || !panf || !panf->ctlSet)
        return;
    // The draw function pointer is passed to the host as a plain pointer value.
    HostPanelValue value = ptrValue(reinterpret_cast<void *>(draw));
    panf->ctlSet(ctl, HOST_CTL_USERDRAW, &value);
}
