// The Targa writer: uncompressed 24-bit Targa files named from a base path with optional frame,
// layer and region parts, filled row by row from 8-bit grey rows or pixel by pixel.
#pragma once
#include <stdint.h>
#include <stdio.h>

// Longest base name kept by a record (without the terminating zero).
#define TARGA_BASE_NAME_MAX 259
// Size of the buffer the full file name is built in; a longer name fails the open.
#define TARGA_FILE_NAME_SIZE 1024

struct TargaFile {
    char baseName[TARGA_BASE_NAME_MAX + 1];
    uint8_t withFrame;      // add "_%04d" of frame
    uint8_t withLayer;      // add "_%s" of layerName
    uint8_t withRegion;     // add "_%d - %d" of regionA and regionB
    int32_t frame;
    const char *layerName;  // the caller's text; must live until openTargaFile
    int32_t regionA, regionB;
    int32_t width, height;
    int32_t rowsWritten;
    FILE *file;             // null while closed
    char fileName[TARGA_FILE_NAME_SIZE];  // the name the file was opened under
    uint8_t writeFailed;    // some bytes did not reach the file
};

// Allocates a record for baseName with every switch, the size, the row count and the file
// cleared. Null when baseName is null or longer than TARGA_BASE_NAME_MAX, or allocation fails.
TargaFile *createTargaFile(const char *baseName);

// Naming parts; each does nothing for a null record.
void setTargaFileNameFlag(TargaFile *targa, int withFrame, int withLayer, int withRegion);
void setFrameCount(TargaFile *targa, int frame);
void setLayerName(TargaFile *targa, const char *name);
void setReason(TargaFile *targa, int a, int b);

// Stores the size, builds "<base>[_<frame>][_<layer>][_<a> - <b>].tga", creates the file and
// writes the 18-byte header. 1 on success (and for a null record, which does nothing); 0 when
// the name does not fit, the size does not fit the header or the file cannot be created: the
// record then stays closed and later writes do nothing.
int openTargaFile(TargaFile *targa, int width, int height);

// Writes count rows of width grey bytes each (rows holds them one after another), each byte v
// as the pixel (v, v, v), until height rows are in the file. Returns the rows written by this
// call: count, or fewer when the height is reached first; 0 for a null or closed record.
int writeTargaFile(TargaFile *targa, const uint8_t *rows, int count);

// Writes one pixel whose bytes are already in the file's blue, green, red order; nothing for a
// null or closed record.
void writeTargaFilePix(TargaFile *targa, const uint8_t pixel[3]);

// Closes the file when open and frees the record; nothing for a null record.
void closeTargaFile(TargaFile *targa);

// The full file name the record's naming parts give, into out; 0 when it does not fit or the
// record is null.
int targaFileName(const TargaFile *targa, char *out, size_t size);

// Closes the file and frees the record, keeping the file only when it holds the whole image
// its header announces: a file short of rows, or whose writes failed, is removed. 1 when a
// whole file was kept (and for a null record), 0 when no file is left (also when it was never
// opened).
int finishTargaFile(TargaFile *targa);
