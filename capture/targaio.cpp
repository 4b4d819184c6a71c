// The Targa writer: file naming, the 18-byte header (uncompressed true colour, 24 bits, origin
// at the top left) and the grey-row and single-pixel writers.
#include "capture/targaio.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Used both for the header array and for the byte count that finishTargaFile expects.
const int TARGA_HEADER_SIZE = 18;
const int TARGA_MAX_SIDE = 65535;   // the header holds each side in 16 bits

// Builds the full file name into out; 0 when it does not fit.
int buildFileName(const TargaFile *targa, char *out, size_t size)
{
    // Left empty unless withFrame is set; 16 bytes hold the underscore, any 32-bit value and the
    // terminating zero.
    char frame[16] = "";
    if (targa->withFrame)
        snprintf(frame, sizeof(frame), "_%04d", static_cast<int>(targa->frame));
    char region[32] = "";
    if (targa->withRegion)
        snprintf(region, sizeof(region), "_%d - %d", static_cast<int>(targa->regionA),
                 static_cast<int>(targa->regionB));
    // With withLayer set but no layer name, the underscore is still added, so base "shot" gives
    // "shot_.tga".
    const char *layer = targa->withLayer && targa->layerName ? targa->layerName : "";
    const int length = snprintf(out, size, "%s%s%s%s%s.tga", targa->baseName, frame,
                                targa->withLayer ? "_" : "", layer, region);
    // snprintf returns the length it would have written, so a result of size or more means the
    // name was cut short. For example, size 10 and length 10 leaves no room for the zero.
    return length >= 0 && static_cast<size_t>(length) < size ? 1 : 0;
}

// Low byte first, as the header stores it: 640 becomes 0x80, 0x02.
void putLittle16(uint8_t *at, int value)
{
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

} // namespace

TargaFile *createTargaFile(const char *baseName)
{
    // Rejecting names over 259 characters keeps the copy and its zero within baseName.
    if (!baseName || strlen(baseName) > TARGA_BASE_NAME_MAX)
        return nullptr;
    // calloc leaves every switch, the size, the counters, writeFailed and the file pointer zero or
    // null.
    TargaFile *targa = static_cast<TargaFile *>(calloc(1, sizeof(TargaFile)));
    if (!targa)
        return nullptr;
    memcpy(targa->baseName, baseName, strlen(baseName) + 1);
    return targa;
}

void setTargaFileNameFlag(TargaFile *targa, int withFrame, int withLayer, int withRegion)
{
    if (!targa)
        return;
    targa->withFrame = withFrame ? 1 : 0;
    targa->withLayer = withLayer ? 1 : 0;
    targa->withRegion = withRegion ? 1 : 0;
}

void setFrameCount(TargaFile *targa, int frame)
{
    if (targa)
        targa->frame = frame;
}

void setLayerName(TargaFile *targa, const char *name)
{
    if (targa)
        targa->layerName = name;
}

void setReason(TargaFile *targa, int a, int b)
{
    if (!targa)
        return;
    targa->regionA = a;
    targa->regionB = b;
}

int openTargaFile(TargaFile *targa, int width, int height)
{
    if (!targa)
        return 1;
    // A file already open is closed and kept as it is, not removed.
    if (targa->file) {
        fclose(targa->file);
        targa->file = nullptr;
    }
    // The size and counters are reset before any check, so a failed open still leaves the record
    // closed with zero rows.
    targa->width = width;
    targa->height = height;
    targa->rowsWritten = 0;
    targa->writeFailed = 0;
    if (width < 0 || height < 0 || width > TARGA_MAX_SIDE || height > TARGA_MAX_SIDE)
        return 0;
    char name[TARGA_FILE_NAME_SIZE];
    if (!buildFileName(targa, name, sizeof(name)))
        return 0;
    FILE *file = fopen(name, "wb");
    if (!file)
        return 0;
    // Kept so that finishTargaFile can remove the file under the exact name it was opened with.
    memcpy(targa->fileName, name, sizeof(name));
    uint8_t header[TARGA_HEADER_SIZE] = {};
    header[2] = 2;      // uncompressed true colour
    putLittle16(header + 12, width);
    putLittle16(header + 14, height);
    header[16] = 24;    // bits per pixel
    header[17] = 32;    // origin at the top left
    if (fwrite(header, 1, sizeof(header), file) != sizeof(header)) {
        fclose(file);
        return 0;
    }
    targa->file = file;
    return 1;
}

int writeTargaFile(TargaFile *targa, const uint8_t *rows, int count)
{
    if (!targa || !targa->file || !rows || count <= 0)
        return 0;
    const size_t width = static_cast<size_t>(targa->width);
    // Holds 256 pixels; being a multiple of 3, it fills exactly at a pixel boundary.
    uint8_t chunk[3 * 256];
    int written = 0;
    // Rows beyond the height are ignored: with height 100, 98 rows written and count 5, two rows
    // are written and 2 is returned.
    while (written < count && targa->rowsWritten < targa->height) {
        const uint8_t *row = rows + static_cast<size_t>(written) * width;
        size_t filled = 0;
        for (size_t x = 0; x < width; ++x) {
            chunk[filled] = chunk[filled + 1] = chunk[filled + 2] = row[x];
            filled += 3;
            if (filled == sizeof(chunk)) {
                if (fwrite(chunk, 1, filled, targa->file) != filled)
                    targa->writeFailed = 1;
                filled = 0;
            }
        }
        if (filled && fwrite(chunk, 1, filled, targa->file) != filled)
            targa->writeFailed = 1;
        // The row counts even when its bytes failed; writeFailed carries the failure to
        // finishTargaFile.
        ++targa->rowsWritten;
        ++written;
    }
    return written;
}

// Single pixels do not advance rowsWritten, so they do not limit later row writes.
void writeTargaFilePix(TargaFile *targa, const uint8_t pixel[3])
{
    if (targa && targa->file && pixel && fwrite(pixel, 1, 3, targa->file) != 3)
        targa->writeFailed = 1;
}

void closeTargaFile(TargaFile *targa)
{
    if (!targa)
        return;
    // Unlike finishTargaFile, the file is kept whatever it holds.
    if (targa->file)
        fclose(targa->file);
    free(targa);
}

int targaFileName(const TargaFile *targa, char *out, size_t size)
{
    return targa && out ? buildFileName(targa, out, size) : 0;
}

int finishTargaFile(TargaFile *targa)
{
    if (!targa)
        return 1;
    int whole = 0;
    if (targa->file) {
        // Grey rows and single pixels both count through the bytes in the file.
        const long expected = TARGA_HEADER_SIZE + 3L * targa->width * targa->height;
        const long size = ftell(targa->file);
        whole = !targa->writeFailed && size == expected;
        // A failing fclose may have lost buffered bytes, so the file no longer counts as whole.
        if (fclose(targa->file) != 0)
            whole = 0;
        targa->file = nullptr;
        if (!whole)
            remove(targa->fileName);
    }
    free(targa);
    return whole;
}
