// "Envelope Functions" and "VParm Functions": named, nested envelope groups, and variant
// parameters: a number that may follow an envelope of linear keys over time and carry a scalar
// texture (made in the parameter's texture context) that is evaluated over it per spot.
//
// EVALUATION
//   value(t): without keys the plain value; with keys the first key's value up to its time, the
//   last one's from its time on, linear between two keys (a later key at the same time wins).
//   With a texture the result is the texture evaluated over value(t) (scalar: color[0]).
//
// SAVE FORMAT (blocks written into the block the caller has open; doubles and times as 32-bit
// floats, so they round-trip at float precision and saving what was loaded gives the same bytes)
//   "VPRM" VParmValue (leaf): I4 format 1, I4 kind, FP value.
//   "VENV" VParmEnvelope (leaf): I4 key count, per key FP time, FP value.
//   "VTEX" VParmTexture (non-leaf): "VTHD" VParmTexHead (leaf): I4 1 when the parameter has a
//          texture, else 0; then the texture's own blocks (see host/texture_service.h).
//   A load reads the blocks in any order: a valid kind and finite value are taken, an envelope
//   keeps the keys read before a cut, "VTHD" 0 removes the texture and 1 gives the parameter one
//   (kept even when its layers cannot be read). Name and group are not stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "host/textures/texture_service.h"
#include "hostapi/vparm.h"

namespace vhost {

class VParmService {
public:
    // Becomes the service the C tables work on (the one made last, while it lives). Textures of
    // parameters are made in textures.
    explicit VParmService(std::shared_ptr<TextureService> textures);
    // Forgets everything without destroying textures: the texture service may call module
    // callbacks on a destroy and the module may be gone already.
    ~VParmService();
    VParmService(const VParmService&) = delete;
    VParmService& operator=(const VParmService&) = delete;

    static VParmService* current() noexcept;
    static const HostEnvelopeFuncs& envelopeTable();
    static const HostVParmFuncs& vparmTable();

    // -- envelope groups ---------------------------------------------------------------------
    // Null for a null name or an unknown parent.
    HostEnvGroupID createGroup(HostEnvGroupID parent, const char* name);
    // Destroys the group and the groups nested in it; their parameters belong to no group.
    void destroyGroup(HostEnvGroupID group);
    const char* groupName(HostEnvGroupID group) const;
    HostEnvGroupID groupParent(HostEnvGroupID group) const;

    // -- parameters ----------------------------------------------------------------------------
    // Null for an unknown kind; an unknown group counts as none.
    HostVParmID create(int kind, const char* name, HostEnvGroupID group, HostTxtrContextID context);
    void destroy(HostVParmID parm);
    int copy(HostVParmID to, HostVParmID from);
    int setValue(HostVParmID parm, double value);
    int getValue(HostVParmID parm, double& value) const;
    int setEnvelope(HostVParmID parm, const HostEnvKey* keys, int count);
    HostTextureID texture(HostVParmID parm) const;
    HostTextureID addTexture(HostVParmID parm);
    void removeTexture(HostVParmID parm);
    double evaluate(HostVParmID parm, HostTime time, const HostTextureAccess* access) const;
    int save(HostVParmID parm, const HostSaveState& state) const;
    int load(HostVParmID parm, const HostLoadState& state);

    // -- host side -----------------------------------------------------------------------------
    HostEnvGroupID groupOf(HostVParmID parm) const;
    std::string parmName(HostVParmID parm) const;
    int parmKind(HostVParmID parm) const;  // -1 for an unknown parameter
    std::vector<HostEnvKey> envelope(HostVParmID parm) const;
    int liveParms() const;
    int liveGroups() const;

private:
    struct Group {
        std::string name;
        std::uintptr_t parent = 0;
    };
    struct Parm {
        int kind = HOST_VPARM_FLOAT;
        std::string name;
        std::uintptr_t group = 0;
        HostTxtrContextID context = nullptr;
        double value = 0.0;
        std::vector<HostEnvKey> keys;
        HostTextureID texture = nullptr;
    };
    Parm* find(HostVParmID parm) const;  // mutex_ held
    static double valueAt(const Parm& parm, HostTime time);

    std::shared_ptr<TextureService> textures_;
    mutable std::shared_mutex mutex_;
    std::map<std::uintptr_t, Group> groups_;
    std::map<std::uintptr_t, std::unique_ptr<Parm>> parms_;
};

}  // namespace vhost
