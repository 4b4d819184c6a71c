// The surface and object maps: built at render start from the host's surfaces and objects,
// looked up by linear search in map order (the first match wins), freed by the shader cleanups.
#include "capture/buf_info.h"

#include <stdlib.h>
#include <string.h>

#include "capture/buffer.h"
#include "module/database.h"
#include "module/global.h"

namespace {

const int SURFACE_MAP_LOCK = 0;
const int OBJECT_MAP_LOCK = 1;

// Fills a new surface map; the caller holds the surface map lock.
void buildSurfaceMap(RenderBuffer *record)
{
    // All three host services are needed; if any is missing, or allocation fails, the map stays
    // null, so GetShadeMapS returns null and a later call with create 1 tries again.
    HostSurfaceFuncs *surfaces = getService<HostSurfaceFuncs>(&LWSURFACEFUNCS_GLOBAL_TBL);
    HostItemInfo *items = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    HostObjectInfo *objects = getService<HostObjectInfo>(&LWOBJECTINFO_GLOBAL_TBL);
    if (!surfaces || !items || !objects)
        return;
    // The surfaces are counted first so that one calloc can size the array; calloc also starts
    // every entry's object list and sasMode at zero.
    int count = 0;
    for (HostSurfaceID s = surfaces->first(); s; s = surfaces->next(s))
        ++count;
    if (count == 0)
        return;
    SurfaceMapEntry *map =
        static_cast<SurfaceMapEntry *>(calloc(static_cast<size_t>(count), sizeof(SurfaceMapEntry)));
    if (!map)
        return;
    int n = 0;
    // The second walk stops at count as well, so it never writes past the array even if the host
    // list differs from the first walk.
    for (HostSurfaceID s = surfaces->first(); s && n < count; s = surfaces->next(s), ++n) {
        int group = -1;
        // A surface without a group in the scene database gets group -1, which the group lookups
        // below pass back unchanged.
        if (!DBS_SearchSurfName(s, &group))
            group = -1;
        map[n].surface = s;
        map[n].group = group;
        map[n].name = surfaces->name(s);
    }
    // For each host object, every surface listed for its file is matched against the map, and a
    // node for the object is pushed onto the front of the first matching entry's list. The break
    // ends the search at that entry.
    for (HostItemID object = items->first(HOST_ITEM_OBJECT, nullptr); object;
         object = items->next(object)) {
        const char *file = objects->filename(object);
        const HostSurfaceID *used = file ? surfaces->byObject(file) : nullptr;
        for (; used && *used; ++used) {
            for (int i = 0; i < count; ++i) {
                if (map[i].surface != *used)
                    continue;
                SurfaceObjectNode *node =
                    static_cast<SurfaceObjectNode *>(malloc(sizeof(SurfaceObjectNode)));
                if (node) {
                    node->object = object;
                    node->next = map[i].objects;
                    map[i].objects = node;
                }
                break;
            }
        }
    }
    // The count is stored along with the map because every lookup bounds its linear search by
    // surfaceCount.
    record->surfaceMap = map;
    record->surfaceCount = count;
}

// An object's index is its position in host item order, so GetLocaloID and GetObjectID turn an
// index into an object and back.
void buildObjectMap(RenderBuffer *record)
{
    HostItemInfo *items = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    if (!items)
        return;
    int count = 0;
    for (HostItemID o = items->first(HOST_ITEM_OBJECT, nullptr); o; o = items->next(o))
        ++count;
    if (count == 0)
        return;
    ObjectMapEntry *map =
        static_cast<ObjectMapEntry *>(calloc(static_cast<size_t>(count), sizeof(ObjectMapEntry)));
    if (!map)
        return;
    int n = 0;
    for (HostItemID o = items->first(HOST_ITEM_OBJECT, nullptr); o && n < count;
         o = items->next(o))
        map[n++].object = o;
    record->objectMap = map;
    record->objectCount = count;
}

// Takes no lock itself: setSASmode and getSASmode call it while holding the surface map lock, but
// GetLocalsID and GetLocalgID do not.
SurfaceMapEntry *findEntry(HostSurfaceID surface)
{
    if (!renderBuffer || !renderBuffer->surfaceMap)
        return nullptr;
    for (int i = 0; i < renderBuffer->surfaceCount; ++i)
        if (renderBuffer->surfaceMap[i].surface == surface)
            return &renderBuffer->surfaceMap[i];
    return nullptr;
}

bool usesObject(const SurfaceMapEntry &entry, HostItemID object)
{
    for (const SurfaceObjectNode *node = entry.objects; node; node = node->next)
        if (node->object == object)
            return true;
    return false;
}

} // namespace

// With create 1 the map is built only if none exists yet; any other value just reads it. The
// result is null when there are no surfaces or the build failed.
SurfaceMapEntry *GetShadeMapS(int create)
{
    if (!renderBuffer)
        return nullptr;
    vl_lock(MtID, SURFACE_MAP_LOCK);
    if (!renderBuffer->surfaceMap && create == 1)
        buildSurfaceMap(renderBuffer);
    SurfaceMapEntry *map = renderBuffer->surfaceMap;
    vl_unlock(MtID, SURFACE_MAP_LOCK);
    return map;
}

// Each entry's object nodes are freed before the array. The count is then reset to 0, so later
// lookups see an empty map.
void DeleteShadeMapS()
{
    if (!renderBuffer)
        return;
    vl_lock(MtID, SURFACE_MAP_LOCK);
    if (SurfaceMapEntry *map = renderBuffer->surfaceMap) {
        for (int i = 0; i < renderBuffer->surfaceCount; ++i) {
            for (SurfaceObjectNode *node = map[i].objects; node;) {
                SurfaceObjectNode *next = node->next;
                free(node);
                node = next;
            }
        }
        free(map);
    }
    renderBuffer->surfaceMap = nullptr;
    renderBuffer->surfaceCount = 0;
    vl_unlock(MtID, SURFACE_MAP_LOCK);
}

ObjectMapEntry *GetShadeMapO(int create)
{
    if (!renderBuffer)
        return nullptr;
    vl_lock(MtID, OBJECT_MAP_LOCK);
    if (!renderBuffer->objectMap && create == 1)
        buildObjectMap(renderBuffer);
    ObjectMapEntry *map = renderBuffer->objectMap;
    vl_unlock(MtID, OBJECT_MAP_LOCK);
    return map;
}

// Object entries own no lists, so one free releases the whole map.
void DeleteShadeMapO()
{
    if (!renderBuffer)
        return;
    vl_lock(MtID, OBJECT_MAP_LOCK);
    free(renderBuffer->objectMap);
    renderBuffer->objectMap = nullptr;
    renderBuffer->objectCount = 0;
    vl_unlock(MtID, OBJECT_MAP_LOCK);
}

int GetLocalsID(HostSurfaceID surface)
{
    const SurfaceMapEntry *entry = findEntry(surface);
    // The index is the entry's offset in the map; the third entry gives 2, and an unknown surface
    // gives -1.
    return entry ? static_cast<int>(entry - renderBuffer->surfaceMap) : -1;
}

HostSurfaceID GetSurfaceID(int index)
{
    if (!renderBuffer || !renderBuffer->surfaceMap || index < 0 || index >= renderBuffer->surfaceCount)
        return nullptr;
    return renderBuffer->surfaceMap[index].surface;
}

int getLocalGidFromLocalSid(int index)
{
    if (!renderBuffer || !renderBuffer->surfaceMap || index < 0 || index >= renderBuffer->surfaceCount)
        return -1;
    return renderBuffer->surfaceMap[index].group;
}

int GetLocalgID(HostSurfaceID surface)
{
    const SurfaceMapEntry *entry = findEntry(surface);
    return entry ? entry->group : -1;
}

// A match needs both an equal name and the object in that entry's object list. The first match in
// map order sets the optional outputs and returns 1; on no match the outputs stay untouched and
// the result is 0.
int GetsgIDforSname(const char *name, HostItemID object, HostSurfaceID *surface, int *group)
{
    if (!name || !renderBuffer || !renderBuffer->surfaceMap)
        return 0;
    for (int i = 0; i < renderBuffer->surfaceCount; ++i) {
        const SurfaceMapEntry &entry = renderBuffer->surfaceMap[i];
        if (entry.name && strcmp(entry.name, name) == 0 && usesObject(entry, object)) {
            if (surface)
                *surface = entry.surface;
            if (group)
                *group = entry.group;
            return 1;
        }
    }
    return 0;
}

int GetgIDforSname(const char *name, HostItemID object)
{
    int group = -1;
    // Group starts at -1, and the result is -1 whenever nothing matches.
    return GetsgIDforSname(name, object, nullptr, &group) ? group : -1;
}

int GetLocaloID(HostItemID object)
{
    if (!renderBuffer || !renderBuffer->objectMap)
        return -1;
    for (int i = 0; i < renderBuffer->objectCount; ++i)
        if (renderBuffer->objectMap[i].object == object)
            return i;
    return -1;
}

HostItemID GetObjectID(int index)
{
    if (!renderBuffer || !renderBuffer->objectMap || index < 0 || index >= renderBuffer->objectCount)
        return nullptr;
    return renderBuffer->objectMap[index].object;
}

// Contributions are added, not ORed: a dispatcher (1), then a receiver (2), then a cel shader (4)
// give 7. An unknown surface is ignored.
void setSASmode(HostSurfaceID surface, int contribution)
{
    if (!renderBuffer)
        return;
    vl_lock(MtID, SURFACE_MAP_LOCK);
    if (SurfaceMapEntry *entry = findEntry(surface))
        entry->sasMode = static_cast<int16_t>(entry->sasMode + contribution);
    vl_unlock(MtID, SURFACE_MAP_LOCK);
}

int getSASmode(HostSurfaceID surface)
{
    if (!renderBuffer)
        return 0;
    vl_lock(MtID, SURFACE_MAP_LOCK);
    const SurfaceMapEntry *entry = findEntry(surface);
    // Gives 1 only when the summed contributions equal SAS_ALL exactly.
    const int mode = entry && entry->sasMode == SAS_ALL ? 1 : 0;
    vl_unlock(MtID, SURFACE_MAP_LOCK);
    return mode;
}
