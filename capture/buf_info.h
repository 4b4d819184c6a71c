// The surface and object maps of a render: host surfaces and objects turned into the small
// indexes the per-pixel records hold, each surface's group, the objects using it and the SAS
// contributions of the servers attached to it.
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"
#include "module/render_buffer.h"

// SAS contributions of the servers attached to a surface.
enum {
    SAS_DISPATCHER = 1,
    SAS_RECEIVER = 2,
    SAS_CELSHADER = 4,
    SAS_ALL = 7
};

SurfaceMapEntry *GetShadeMapS(int create);
void DeleteShadeMapS();
ObjectMapEntry *GetShadeMapO(int create);
void DeleteShadeMapO();

int GetLocalsID(HostSurfaceID surface);
HostSurfaceID GetSurfaceID(int index);
int getLocalGidFromLocalSid(int index);
int GetLocalgID(HostSurfaceID surface);
int GetgIDforSname(const char *name, HostItemID object);
int GetsgIDforSname(const char *name, HostItemID object, HostSurfaceID *surface, int *group);
int GetLocaloID(HostItemID object);
HostItemID GetObjectID(int index);
void setSASmode(HostSurfaceID surface, int contribution);
int getSASmode(HostSurfaceID surface);
