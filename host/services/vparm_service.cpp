// "Envelope Functions" and "VParm Functions": envelope groups, variant parameters with their
// envelopes and textures, their block form, and the two C tables the module calls.
#include "host/services/vparm_service.h"

#include <algorithm>
#include <cmath>

#include "host/callback_guard.h"
#include "host/textures/texture_io.h"

namespace vhost {
namespace {

// The service the C tables in this file resolve on each call; the constructor stores itself here
// and the destructor clears it only if it is still the one stored.
std::atomic<VParmService*> currentService{nullptr};
// Group and parameter IDs are numbers from one process-wide counter, so a destroyed one (or an
// earlier host's) stays unknown.
std::atomic<std::uintptr_t> nextId{1};

// More envelope keys than this is taken as a mistake (or damaged data).
constexpr int kMaxKeys = 65536;
// Written as the first I4 of the value block; load accepts any format of 1 or more.
constexpr int kFormat = 1;

// Identifiers of the blocks laid out in the header's save format; each list passed to findBlock
// ends with kEnd.
const HostBlockIdent kValueBlock = {HOST_ID4('V', 'P', 'R', 'M'), "VParmValue"};
const HostBlockIdent kEnvelopeBlock = {HOST_ID4('V', 'E', 'N', 'V'), "VParmEnvelope"};
const HostBlockIdent kTextureBlock = {HOST_ID4('V', 'T', 'E', 'X'), "VParmTexture"};
const HostBlockIdent kTextureHead = {HOST_ID4('V', 'T', 'H', 'D'), "VParmTexHead"};
const HostBlockIdent kEnd = {0, nullptr};

// IDs handed out are counter numbers cast to pointers; this turns one back into its map key. Since
// the counter starts at 1, a null ID maps to key 0, which no group or parameter has.
std::uintptr_t key(const void* id) { return reinterpret_cast<std::uintptr_t>(id); }

bool validKind(int kind) { return kind == HOST_VPARM_FLOAT || kind == HOST_VPARM_PERCENT; }

}  // namespace

// Stores this without condition, so the service constructed last is the current one.
VParmService::VParmService(std::shared_ptr<TextureService> textures) : textures_(std::move(textures)) {
    currentService.store(this);
}

VParmService::~VParmService() {
    VParmService* self = this;
    // compare_exchange clears the slot only while it still holds this, so destroying an older
    // service leaves a newer one current.
    currentService.compare_exchange_strong(self, nullptr);
}

VParmService* VParmService::current() noexcept { return currentService.load(); }

// Returns a mutable Parm from a const method because the map holds unique_ptrs; the caller must
// hold mutex_, shared for reading and unique for writing.
VParmService::Parm* VParmService::find(HostVParmID parm) const {
    const auto found = parms_.find(key(parm));
    return found == parms_.end() ? nullptr : found->second.get();
}

double VParmService::valueAt(const Parm& parm, HostTime time) {
    const std::vector<HostEnvKey>& keys = parm.keys;
    if (keys.empty()) return parm.value;
    // A NaN time compares false with every key, so it is answered with the first key before the
    // search.
    if (std::isnan(time)) return keys.front().value;
    // upper_bound finds the first key later than time, so among keys sharing a time the last one
    // becomes a. Keys (0, 10) and (2, 20) at time 1 give 10 + 10 * (1 / 2) = 15; time 2 runs past
    // the end and gives 20. Because b.time > time >= a.time, the divisor is never zero.
    const auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                        [](HostTime t, const HostEnvKey& k) { return t < k.time; });
    if (after == keys.begin()) return keys.front().value;
    if (after == keys.end()) return keys.back().value;
    const HostEnvKey& a = *(after - 1);
    const HostEnvKey& b = *after;
    return a.value + (b.value - a.value) * ((time - a.time) / (b.time - a.time));
}

// -- envelope groups ---------------------------------------------------------------------------

HostEnvGroupID VParmService::createGroup(HostEnvGroupID parent, const char* name) {
    if (!name) return nullptr;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // A null parent makes a top-level group; a parent that is not a live group is refused.
    if (parent && !groups_.count(key(parent))) return nullptr;
    const std::uintptr_t id = nextId.fetch_add(1);
    groups_.emplace(id, Group{name, key(parent)});
    return reinterpret_cast<HostEnvGroupID>(id);
}

void VParmService::destroyGroup(HostEnvGroupID group) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (!groups_.count(key(group))) return;
    // The group and everything nested in it, found level by level.
    std::vector<std::uintptr_t> doomed{key(group)};
    // Indexing rather than iterators lets doomed grow while it is walked, so each pass over
    // groups_ adds the children of one doomed group and grandchildren are reached in later passes.
    for (size_t i = 0; i < doomed.size(); ++i)
        for (const auto& entry : groups_)
            if (entry.second.parent == doomed[i]) doomed.push_back(entry.first);
    for (std::uintptr_t id : doomed) {
        groups_.erase(id);
        // Parameters are not destroyed with their group; they simply belong to none.
        for (auto& entry : parms_)
            if (entry.second->group == id) entry.second->group = 0;
    }
}

const char* VParmService::groupName(HostEnvGroupID group) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const auto found = groups_.find(key(group));
    // The pointer refers into the stored name and stays valid until the group is destroyed.
    return found == groups_.end() ? nullptr : found->second.name.c_str();
}

HostEnvGroupID VParmService::groupParent(HostEnvGroupID group) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const auto found = groups_.find(key(group));
    // A top-level group's parent key 0 comes back as null.
    return found == groups_.end() ? nullptr : reinterpret_cast<HostEnvGroupID>(found->second.parent);
}

// -- parameters ----------------------------------------------------------------------------------

HostVParmID VParmService::create(int kind, const char* name, HostEnvGroupID group, HostTxtrContextID context) {
    if (!validKind(kind)) return nullptr;
    auto parm = std::make_unique<Parm>();
    parm->kind = kind;
    // A null name is stored as the empty string.
    parm->name = name ? name : "";
    parm->context = context;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // Key 0 from a null group never matches, so such a parameter starts without a group.
    if (groups_.count(key(group))) parm->group = key(group);
    const std::uintptr_t id = nextId.fetch_add(1);
    parms_.emplace(id, std::move(parm));
    return reinterpret_cast<HostVParmID>(id);
}

// Texture calls happen outside mutex_ throughout: destroying a texture may run the module's
// context callbacks, which may come back here.
void VParmService::destroy(HostVParmID id) {
    HostTextureID texture = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        const auto found = parms_.find(key(id));
        if (found == parms_.end()) return;
        texture = found->second->texture;
        // The entry is erased before its texture is destroyed, so any callback reaching this
        // service during that destroy finds the parameter already gone.
        parms_.erase(found);
    }
    if (texture && textures_) textures_->destroy(texture);
}

int VParmService::copy(HostVParmID toId, HostVParmID fromId) {
    double value = 0.0;
    std::vector<HostEnvKey> keys;
    HostTextureID fromTexture = nullptr;
    HostTxtrContextID toContext = nullptr;
    {
        // Snapshot under a shared lock; the texture copy is made unlocked and installed under a
        // unique lock, so the target is looked up again there. Only value, keys and texture are
        // copied; kind, name, group and context stay the target's.
        std::shared_lock<std::shared_mutex> lock(mutex_);
        const Parm* from = find(fromId);
        const Parm* to = find(toId);
        if (!from || !to) return -1;
        // Copying a parameter onto itself changes nothing and succeeds.
        if (from == to) return 0;
        value = from->value;
        keys = from->keys;
        fromTexture = from->texture;
        toContext = to->context;
    }
    // The copy is made in the target's texture context.
    HostTextureID copied = fromTexture && textures_ ? textures_->copy(fromTexture, toContext) : nullptr;
    HostTextureID old = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        Parm* to = find(toId);
        if (to) {
            to->value = value;
            to->keys = std::move(keys);
            old = to->texture;
            to->texture = copied;
        } else {
            old = copied;  // the target went meanwhile
        }
    }
    // Whichever texture lost its place, the target's former one or an orphaned copy, is destroyed
    // after the lock is released; the call still returns 0 when the target vanished meanwhile.
    if (old && textures_) textures_->destroy(old);
    return 0;
}

int VParmService::setValue(HostVParmID id, double value) {
    // NaN and infinities are refused, leaving the old value.
    if (!std::isfinite(value)) return -1;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    Parm* parm = find(id);
    if (!parm) return -1;
    parm->value = value;
    return 0;
}

int VParmService::getValue(HostVParmID id, double& value) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const Parm* parm = find(id);
    if (!parm) return -1;
    // On failure value is left as the caller had it.
    value = parm->value;
    return 0;
}

int VParmService::setEnvelope(HostVParmID id, const HostEnvKey* keys, int count) {
    // Up to kMaxKeys keys are accepted; a null array is allowed only with a count of 0, which
    // clears the envelope.
    if (count < 0 || count > kMaxKeys || (count > 0 && !keys)) return -1;
    std::vector<HostEnvKey> sorted(keys, keys + count);
    // One non-finite time or value refuses the whole call, leaving the old keys in place.
    for (const HostEnvKey& k : sorted)
        if (!std::isfinite(k.time) || !std::isfinite(k.value)) return -1;
    // A stable sort keeps keys with equal times in the caller's order, which decides which of them
    // valueAt uses.
    std::stable_sort(sorted.begin(), sorted.end(), [](const HostEnvKey& a, const HostEnvKey& b) { return a.time < b.time; });
    std::unique_lock<std::shared_mutex> lock(mutex_);
    Parm* parm = find(id);
    if (!parm) return -1;
    parm->keys = std::move(sorted);
    return 0;
}

HostTextureID VParmService::texture(HostVParmID id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const Parm* parm = find(id);
    return parm ? parm->texture : nullptr;
}

HostTextureID VParmService::addTexture(HostVParmID id) {
    std::string name;
    HostTxtrContextID context = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        const Parm* parm = find(id);
        if (!parm) return nullptr;
        // An existing texture is returned as it is rather than replaced.
        if (parm->texture) return parm->texture;
        name = parm->name;
        context = parm->context;
    }
    if (!textures_) return nullptr;
    // Made without the lock, so another call may attach a texture to the same parameter meanwhile.
    HostTextureID made = textures_->create(HOST_TEXTURE_SCALAR, name.c_str(), context);
    HostTextureID kept = nullptr, unused = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        Parm* parm = find(id);
        // Only the first texture to arrive is attached; if the parameter already has one or has
        // gone, the one made here is destroyed after unlocking and the caller receives the
        // attached one or null.
        if (parm && !parm->texture) parm->texture = made;
        kept = parm ? parm->texture : nullptr;
        if (kept != made) unused = made;
    }
    if (unused) textures_->destroy(unused);
    return kept;
}

void VParmService::removeTexture(HostVParmID id) {
    HostTextureID texture = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        Parm* parm = find(id);
        if (!parm) return;
        texture = parm->texture;
        parm->texture = nullptr;
    }
    if (texture && textures_) textures_->destroy(texture);
}

double VParmService::evaluate(HostVParmID id, HostTime time, const HostTextureAccess* access) const {
    double value = 0.0;
    HostTextureID texture = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        const Parm* parm = find(id);
        if (!parm) return 0.0;
        // The envelope is evaluated under the lock; the texture, if any, runs afterwards without
        // it.
        value = valueAt(*parm, time);
        texture = parm->texture;
    }
    if (!texture || !textures_) return value;
    // The texture receives value(t) as a gray color and its first channel is the result, so a
    // value of 0.5 enters as {0.5, 0.5, 0.5}.
    double color[3] = {value, value, value};
    textures_->evaluateTexture(texture, access, color);
    return color[0];
}

// -- block form ------------------------------------------------------------------------------

int VParmService::save(HostVParmID id, const HostSaveState& state) const {
    // The fields to write are copied under the lock so the writer and the texture service run
    // unlocked.
    Parm copy;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        const Parm* parm = find(id);
        if (!parm) return -1;
        copy.kind = parm->kind;
        copy.value = parm->value;
        copy.keys = parm->keys;
        copy.texture = parm->texture;
    }
    BlockValueWriter out(state);
    out.begin(kValueBlock, true);
    out.i4(kFormat);
    out.i4(copy.kind);
    out.fp(copy.value);
    out.end();
    out.begin(kEnvelopeBlock, true);
    out.i4(static_cast<int>(copy.keys.size()));
    for (const HostEnvKey& k : copy.keys) {
        out.fp(k.time);
        out.fp(k.value);
    }
    out.end();
    out.begin(kTextureBlock, false);
    // A texture ID the texture service no longer knows is saved as no texture.
    const bool textured = copy.texture && textures_ && textures_->exists(copy.texture);
    out.begin(kTextureHead, true);
    out.i4(textured ? 1 : 0);
    out.end();
    // The texture's own blocks go inside the VTEX block, after the head.
    if (textured) textures_->save(copy.texture, state);
    out.end();
    return 0;
}

int VParmService::load(HostVParmID id, const HostLoadState& state) {
    // Both block callbacks are needed, and an unknown parameter fails before anything is read.
    if (!state.findBlock || !state.endBlock) return -1;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        if (!find(id)) return -1;
    }
    void* data = state.readData;
    bool usable = false;
    const HostBlockIdent list[] = {kValueBlock, kEnvelopeBlock, kTextureBlock, kEnd};
    // Blocks are taken in whatever order they come until findBlock returns 0; each one found is
    // closed at the end of the loop body.
    while (const uint32_t block = state.findBlock(data, list)) {
        BlockValueReader in(state);
        if (block == kValueBlock.id) {
            int format = 0, kind = -1;
            double value = 0.0;
            // The block counts once format and kind are read, even when the kind is invalid or the
            // value cannot be read; each of those two fields is applied only when it passes its
            // own check.
            if (in.i4(format) && format >= 1 && in.i4(kind)) {
                usable = true;
                std::unique_lock<std::shared_mutex> lock(mutex_);
                if (Parm* parm = find(id)) {
                    if (validKind(kind)) parm->kind = kind;
                    if (in.fp(value) && std::isfinite(value)) parm->value = value;
                }
            }
        } else if (block == kEnvelopeBlock.id) {
            int count = 0;
            if (in.i4(count) && count >= 0) {
                std::vector<HostEnvKey> keys;
                // At most kMaxKeys keys are read and reading stops at the first incomplete key, so
                // a cut block keeps the keys before it.
                for (int i = 0; i < std::min(count, kMaxKeys); ++i) {
                    HostEnvKey k{};
                    if (!in.fp(k.time) || !in.fp(k.value)) break;
                    keys.push_back(k);
                }
                usable = true;
                // setEnvelope sorts the keys and refuses them all if any is not finite, in which
                // case the parameter keeps its old envelope though the block still counts.
                setEnvelope(id, keys.data(), static_cast<int>(keys.size()));
            }
        } else if (block == kTextureBlock.id) {
            const HostBlockIdent headList[] = {kTextureHead, kEnd};
            int textured = -1;
            // The head lives inside the texture block; without it textured stays -1 and the
            // texture is left as it is.
            if (state.findBlock(data, headList) == kTextureHead.id) {
                BlockValueReader head(state);
                head.i4(textured);
                state.endBlock(data);
            }
            if (textured == 0) {
                usable = true;
                removeTexture(id);
            } else if (textured == 1) {
                usable = true;
                // addTexture reuses an existing texture, so the saved layers load into the one the
                // parameter already has.
                if (const HostTextureID texture = addTexture(id)) textures_->load(texture, state);
            }
        }
        state.endBlock(data);
    }
    // Fails only when no block found held usable data.
    return usable ? 0 : -1;
}

// -- host side ---------------------------------------------------------------------------------

HostEnvGroupID VParmService::groupOf(HostVParmID id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const Parm* parm = find(id);
    // A parameter whose group was destroyed holds key 0 here, answered as null.
    return parm ? reinterpret_cast<HostEnvGroupID>(parm->group) : nullptr;
}

std::string VParmService::parmName(HostVParmID id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const Parm* parm = find(id);
    return parm ? parm->name : std::string();
}

int VParmService::parmKind(HostVParmID id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const Parm* parm = find(id);
    return parm ? parm->kind : -1;
}

std::vector<HostEnvKey> VParmService::envelope(HostVParmID id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const Parm* parm = find(id);
    return parm ? parm->keys : std::vector<HostEnvKey>{};
}

int VParmService::liveParms() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return static_cast<int>(parms_.size());
}

int VParmService::liveGroups() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return static_cast<int>(groups_.size());
}

// -- the C tables ------------------------------------------------------------------------------

namespace {

// Looks up the current service on every call, so the tables follow whichever service is current;
// with none, failure is returned without running body.
template <typename Result, typename Body>
Result withService(Result failure, Body&& body) noexcept {
    return guarded<Result>(failure, [&]() -> Result {
        VParmService* service = VParmService::current();
        return service ? body(*service) : failure;
    });
}

HostEnvGroupID createGroup(HostEnvGroupID parent, const char* name) {
    return withService<HostEnvGroupID>(nullptr, [&](VParmService& s) { return s.createGroup(parent, name); });
}
void destroyGroup(HostEnvGroupID group) {
    // withService needs a result type, so the void wrappers return a 0 that is dropped.
    withService(0, [&](VParmService& s) {
        s.destroyGroup(group);
        return 0;
    });
}
const char* groupName(HostEnvGroupID group) {
    return withService<const char*>(nullptr, [&](VParmService& s) { return s.groupName(group); });
}

HostVParmID create(int kind, const char* name, HostEnvGroupID group, HostTxtrContextID context) {
    return withService<HostVParmID>(nullptr, [&](VParmService& s) { return s.create(kind, name, group, context); });
}
void destroy(HostVParmID parm) {
    withService(0, [&](VParmService& s) {
        s.destroy(parm);
        return 0;
    });
}
int copy(HostVParmID to, HostVParmID from) {
    return withService(-1, [&](VParmService& s) { return s.copy(to, from); });
}
int setValue(HostVParmID parm, double value) {
    return withService(-1, [&](VParmService& s) { return s.setValue(parm, value); });
}
int getValue(HostVParmID parm, double* value) {
    // A null out-pointer fails before the service is consulted.
    if (!value) return -1;
    return withService(-1, [&](VParmService& s) { return s.getValue(parm, *value); });
}
int setEnvelope(HostVParmID parm, const HostEnvKey* keys, int count) {
    return withService(-1, [&](VParmService& s) { return s.setEnvelope(parm, keys, count); });
}
HostTextureID texture(HostVParmID parm) {
    return withService<HostTextureID>(nullptr, [&](VParmService& s) { return s.texture(parm); });
}
HostTextureID addTexture(HostVParmID parm) {
    return withService<HostTextureID>(nullptr, [&](VParmService& s) { return s.addTexture(parm); });
}
void removeTexture(HostVParmID parm) {
    withService(0, [&](VParmService& s) {
        s.removeTexture(parm);
        return 0;
    });
}
double evaluate(HostVParmID parm, HostTime time, const HostTextureAccess* access) {
    return withService(0.0, [&](VParmService& s) { return s.evaluate(parm, time, access); });
}
int save(HostVParmID parm, const HostSaveState* state) {
    // A null state fails before the service is consulted, as in load below.
    if (!state) return -1;
    return withService(-1, [&](VParmService& s) { return s.save(parm, *state); });
}
int load(HostVParmID parm, const HostLoadState* state) {
    if (!state) return -1;
    return withService(-1, [&](VParmService& s) { return s.load(parm, *state); });
}

// Positional initializers: the entry order must follow the fields of HostEnvelopeFuncs and
// HostVParmFuncs.
const HostEnvelopeFuncs kEnvelopeFuncs = {createGroup, destroyGroup, groupName};
const HostVParmFuncs kVParmFuncs = {create,     destroy,       copy,          setValue, getValue,
                                    setEnvelope, texture,      addTexture,    removeTexture,
                                    evaluate,   save,          load};

}  // namespace

const HostEnvelopeFuncs& VParmService::envelopeTable() { return kEnvelopeFuncs; }
const HostVParmFuncs& VParmService::vparmTable() { return kVParmFuncs; }

}  // namespace vhost
