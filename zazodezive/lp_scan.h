// The outline layer's row scanner: it walks a band row by row through the three-row window and
// hands the layer's border tests only the pixels that can be on a border. Runs of pixels equal
// to their four direct neighbours (the surface record and, where the layer asks, the normal
// pair) are passed over, eight or sixty-four columns at a time where whole runs of eight agree;
// every other pixel is visited in column order.
#pragma once
#include <cstdint>

struct BufferTemp;

// When a pixel equal to its four direct neighbours may be passed over.
enum {
    EDGE_SCAN_EVERY_PIXEL = 0,   // never: every pixel is visited
    EDGE_SCAN_SAME_RECORD = 1,   // when its surface record equals theirs
    EDGE_SCAN_SAME_PAIR = 2      // when its normal pair equals theirs as well
};

// Called for every pixel the scan cannot pass over, in column order; `inner`: the pixel is not
// on the band's edge (its four direct neighbours are inside the band).
typedef void (*EdgeScanVisit)(void *data, int x, int y, bool inner);

struct EdgeScan {
    // Set by the caller before edgeScanStart.
    BufferTemp *window;
    int width;                 // band columns
    int bandRows;
    int skipUniform;           // EDGE_SCAN_*
    int windowParts;           // what each window line is filled with (BUFFER_TEMP_*)
    int windowTop;             // buffer row held by window line 0
    EdgeScanVisit visit;
    void *visitData;
    // The scanner's own.
    int lazyPairs;             // pairs are read a block of 64 columns at a time, when asked for
    int pairBlocks;
    uint8_t *pairReady[3];     // per window line and block: its pairs have been read
    int chunks;                // runs of eight columns (chunks) per window line
    uint8_t *flat[3];          // per window line and chunk: see the line summary
    uint8_t *below[3];
    uint8_t *pairRuns[3];      // per window line and chunk: one pair (when the uniform test
    uint32_t *pairValue[3];    // compares pairs; the window's own runs tell of the records)
    uint8_t *sameNext;         // scratch of the line summary
};

// Memory for the lazy pairs and the chunk facts. Without it the scan reads every pair with its
// line and visits every pixel on its own; it never fails.
void edgeScanStart(EdgeScan *scan);
void edgeScanFinish(EdgeScan *scan);

// Window line `line` (0-2) from buffer row `row`, with its chunk facts.
void edgeScanLoadLine(EdgeScan *scan, int line, int row);
// One band row y, window line 1 holding it.
void edgeScanRow(EdgeScan *scan, int y);
// The window one row down.
void edgeScanRoll(EdgeScan *scan);
// The normal pair at column x of a window line, read with its block of 64 columns on first use
// when pairs are read lazily.
uint32_t edgeScanPair(EdgeScan *scan, int line, int x);
