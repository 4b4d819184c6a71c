// The surface-piercing panel, opened from a tagging or cel shader's panel on its piercing block.
#pragma once

#include "capture/buf_vlr.h"

// Opens the modal panel titled "Veltor Ostrel  - SurfacePiercing" on params and edits the block
// in place: 1 when closed with OK; 0 on Cancel (the block is then as it was) or when the panel
// service or panel is missing (nothing changes).
int SurfacePiercingPanel(SurfacePiercingParams *params);
