// The outline layer's quick ways through a frame: the line cache's whole-row reads against the
// per-entry reads, the scan that passes over pixels which cannot be on a border against the maps
// the full border tests at every pixel drew (kept as digests in
// tests/data/golden/outline_scan_maps.txt; the SSE2 and the plain build must both give them),
// and the composite's no-ink mix against the colour mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "capture/buf_info.h"
#include "capture/vlbuf.h"
#include "module/common.h"
#include "module_fixture.h"
#include "tests/golden.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/l_proc.h"
#include "zazodezive/layer.h"
#include "zazodezive/lp_edge.h"
#include "zazodezive/toon.h"

namespace {

// A frame of float planes for the filter's access record; output goes to separate planes.
struct Frame {
    int w = 0, h = 0;
    std::vector<float> in[4], out[4];
    HostFilterAccess access{};
};
Frame *frame = nullptr;

const float *getLine(int type, int y)
{
    if (type < HOST_BUF_RED || type > HOST_BUF_ALPHA || y < 0 || y >= frame->h)
        return nullptr;
    return &frame->in[type - HOST_BUF_RED][static_cast<size_t>(y) * frame->w];
}

void setRGB(int x, int y, const float rgb[3])
{
    for (int c = 0; c < 3; ++c)
        frame->out[c][static_cast<size_t>(y) * frame->w + x] = rgb[c];
}

void setAlpha(int x, int y, float a)
{
    frame->out[3][static_cast<size_t>(y) * frame->w + x] = a;
}

uint32_t hashAt(int x, int y, int salt)
{
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(salt) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

class OutlineFastPathTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        inst = static_cast<TTInstance *>(create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive"));
        inst->haAntialias = 0;
    }

    void TearDown() override
    {
        for (BufferTile &tile : tiles)
            delBufferTile(&tile);
        renderBuffer = nullptr;
        frame = nullptr;
        ModuleTest::TearDown();
    }

    // A w x h render at factor 1 whose tiles (tile x tile entries) hold a made-up capture: flat
    // areas of a few objects and surfaces (groups 0, 1, 2 and none), each cut into polygons (some
    // narrower than a run of eight entries, some wider) whose normals bend a little from one to
    // the next and sharply along a fold (one object also inside its polygons, another between some of
// them and inside them along rows), polygon-less holes,
    // expand marks on one object's polygon borders, depth by object, and one tile that was never
    // written (no block).
    void capture(int w, int h, int tile, int layerFlags)
    {
        for (BufferTile &t : tiles)
            delBufferTile(&t);
        rb = RenderBuffer{};
        rb.frameWidth = rb.regionWidth = w;
        rb.frameHeight = rb.regionHeight = h;
        rb.regionX1 = w - 1;
        rb.regionY1 = h - 1;
        rb.factor = 1;
        rb.bufWidth = w;
        rb.bufHeight = h;
        rb.bufX1 = w - 1;
        rb.bufY1 = h - 1;
        rb.tileWidth = rb.tileHeight = tile;
        rb.tilesAcross = (w + tile - 1) / tile;
        rb.tilesDown = (h + tile - 1) / tile;
        rb.layerFlags = layerFlags;
        tiles.assign(static_cast<size_t>(rb.tilesAcross) * rb.tilesDown, BufferTile{});
        for (BufferTile &t : tiles)
            ASSERT_EQ(getBufferTile(&t, tile, tile, layerFlags), 1);
        rb.tiles = tiles.data();
        surfaces = {{nullptr, 0, "A", nullptr, 0}, {nullptr, 0, "B", nullptr, 0}, {nullptr, 1, "C", nullptr, 0},
                    {nullptr, 2, "D", nullptr, 0}, {nullptr, -1, "E", nullptr, 0}};
        rb.surfaceMap = surfaces.data();
        rb.surfaceCount = static_cast<int>(surfaces.size());
        renderBuffer = &rb;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                put(x, y);
        delBufferTile(&tiles[tiles.size() - 1]);  // the bottom-right tile: never written
    }

    // The made-up capture at (x, y).
    void put(int x, int y)
    {
        const int area = (x / 61 + 2 * (y / 17)) % 6;
        PrimPack record = emptyPrimPack;
        double normal[3] = {0, 0, -1};
        float depth = -1.0f;
        if (area != 5 && hashAt(x / 9, y / 7, 1) % 23 != 0) {
            const int object = area % 4;
            // Narrow polygons on objects 0 and 2 (slanted there), wide ones on objects 1 and 3.
            const int widths[4] = {3, 47, 4, 53};
            const int polyX = (x + (object == 2 ? y / 3 : 0)) / widths[object];
            const int polyY = y / (4 + area);
            record.surface = static_cast<int16_t>(area == 4 ? 4 : (object + (x > 150 ? 1 : 0)) % 4);
            record.object = static_cast<int16_t>(object);
            record.polygon = static_cast<uint32_t>(1 + polyX + 97 * polyY + 10007 * object);
            if (object == 2 && (x % 4 == 0 || y % 5 == 0))
                record.object = static_cast<int16_t>(record.object | UNSHARED_EDGE_BIT);
            // Gentle bends between polygons, a sharp fold along one column band.
            // Object 3 also bends inside its polygons, with a kink every 11 columns.
            const double fold = (x / 61) % 2 ? 0.9 : 0.0;
            const double inside = object == 3 ? 0.004 * (x % 11) + ((x / 11) % 2 ? 0.4 : 0.0) : 0.0;
            // Object 1 folds sharply between some of its polygons, in both directions.
            const double crease = object == 1 && polyX % 3 == 2 ? -1.5 : 0.0;
            const double creaseY = object == 1 && polyY % 3 == 1 ? -1.2 : 0.0;
            // Object 1 also kinks inside its polygons every 6 rows (flat along the rows).
            const double insideY = object == 1 && (y / 6) % 2 ? 0.4 : 0.0;
            const double nx = 0.02 * (polyX % 5) + fold + inside + crease, ny = 0.03 * (polyY % 4) - 0.05 + creaseY + insideY;
            const double len = std::sqrt(nx * nx + ny * ny + 1.0);
            normal[0] = nx / len;
            normal[1] = ny / len;
            normal[2] = -1.0 / len;
            depth = 5.0f + object * 2.0f + static_cast<float>(x % 7) * 0.01f;
        }
        const int dx = x - rb.bufX0, dy = y - rb.bufY0;
        BufferTile &t = tiles[static_cast<size_t>(dx / rb.tileWidth + (dy / rb.tileHeight) * rb.tilesAcross)];
        const size_t i = static_cast<size_t>((dy % rb.tileHeight) * rb.tileWidth + dx % rb.tileWidth);
        std::memcpy(static_cast<uint8_t *>(t.surface) + 8 * i, &record, 8);
        if (t.normal) {
            const VectPack pair = packNormal(normal);
            std::memcpy(static_cast<uint8_t *>(t.normal) + 4 * i, &pair, 4);
        }
        if (t.depth)
            static_cast<float *>(t.depth)[i] = depth;
        if (t.cel)
            static_cast<uint8_t *>(t.cel)[i] = static_cast<uint8_t>(hashAt(x, y, 2));
    }

    void useFrame(int w, int h)
    {
        f.w = w;
        f.h = h;
        for (int c = 0; c < 4; ++c) {
            f.in[c].resize(static_cast<size_t>(w) * h);
            f.out[c].assign(static_cast<size_t>(w) * h, NAN);
            for (int i = 0; i < w * h; ++i)
                f.in[c][i] = static_cast<float>(hashAt(i, c, 3) % 1000) / 999.0f;
        }
        f.access.width = w;
        f.access.height = h;
        f.access.getLine = getLine;
        f.access.setRGB = setRGB;
        f.access.setAlpha = setAlpha;
        frame = &f;
    }

    // The first layer's toon, flag and paint maps of every band, one after another.
    std::vector<uint8_t> drawBands(int bandRows)
    {
        std::vector<uint8_t> maps;
        TTbuffer *buf = initTTbuffer(inst, &f.access);
        EXPECT_NE(buf, nullptr);
        if (!buf)
            return maps;
        calcSegSizeHeight(buf, bandRows);
        buf->segCount = (buf->boostH + buf->segRows - 1) / buf->segRows;
        inst->segBuffer = buf;
        for (int seg = 0; seg < buf->segCount; ++seg) {
            buf->segIndex = seg;
            buf->bufY0 = seg * buf->segRows;
            clearFlagMap(buf);
            clearToonMap(buf, 255);
            LayerComposite comp{};
            EXPECT_EQ(lpEdgeProcess(inst, inst->layerHead, &f.access, &comp), 1);
            const size_t bytes = static_cast<size_t>(buf->segRows) * buf->mapW;
            const size_t bits = static_cast<size_t>(buf->segRows) * buf->flagStride;
            maps.insert(maps.end(), buf->toonRows[0], buf->toonRows[0] + bytes);
            maps.insert(maps.end(), buf->flagMap, buf->flagMap + bits);
            maps.insert(maps.end(), buf->paintMap, buf->paintMap + bits);
        }
        inst->segBuffer = nullptr;
        destroyTTbuffer(buf);
        return maps;
    }

    EdgeLayerData *edge() { return static_cast<EdgeLayerData *>(inst->layerHead->data); }

    RenderBuffer rb{};
    std::vector<BufferTile> tiles;
    std::vector<SurfaceMapEntry> surfaces;
    Frame f;
    TTInstance *inst = nullptr;
};

constexpr int kAll = LAYER_SURFACE | LAYER_NORMAL | LAYER_DEPTH | LAYER_CEL;

// ---- line cache ----------------------------------------------------------------------------------

TEST_F(OutlineFastPathTest, WholeRowReadsGiveWhatTheEntriesHold)
{
    struct Case {
        int w, h, tile, layers;
    } cases[] = {{150, 70, 64, kAll},
                 {131, 40, 71, LAYER_SURFACE},
                 {70, 66, 64, LAYER_SURFACE | LAYER_CEL},
                 {230, 50, 100, kAll},
                 {256, 100, 64, kAll}};
    for (const Case &k : cases) {
        capture(k.w, k.h, k.tile, k.layers);
        BufferTemp *cache = createBufferTemp();
        ASSERT_NE(cache, nullptr);
        for (int y = 0; y < k.h; ++y) {
            getBufferTempLine(y, cache, 0);
            getBufferTempParts(y, cache, 1, BUFFER_TEMP_RECORDS | BUFFER_TEMP_PAIRS, 0, k.w);
            // Pairs of a column range only, starting off a run of eight.
            std::memset(cache->pair[2], 0xAB, static_cast<size_t>(k.w) * 4);
            getBufferTempParts(y, cache, 2, BUFFER_TEMP_PAIRS, 13, 77);
            for (int x = 0; x < k.w; ++x) {
                const std::string at = std::to_string(k.w) + " wide, at " + std::to_string(x) + ", " +
                                       std::to_string(y);
                PrimPack record = emptyPrimPack;
                readPrimPack(x, y, &record);
                VectPack pair = {0, 0};
                readVectPack(x, y, &pair);
                uint32_t pairBits;
                std::memcpy(&pairBits, &pair, 4);
                float normal[3] = {0, 0, 0};
                if (record.polygon != 0 && (k.layers & LAYER_NORMAL))
                    unpackNormal(pair, normal);
                const int group = record.polygon != 0 ? getLocalGidFromLocalSid(record.surface) : -1;
                ASSERT_EQ(cache->surface[0][x], record.surface) << at;
                ASSERT_EQ(cache->object[0][x], record.object) << at;
                ASSERT_EQ(cache->polygon[0][x], record.polygon) << at;
                ASSERT_EQ(cache->group[0][x], group < 0 ? 255 : group) << at;
                ASSERT_EQ(cache->normalX[0][x], normal[0]) << at;
                ASSERT_EQ(cache->normalY[0][x], normal[1]) << at;
                ASSERT_EQ(cache->normalZ[0][x], normal[2]) << at;
                ASSERT_EQ(cache->depth[0][x], (k.layers & LAYER_DEPTH) ? readDepthPrm(x, y) : -1.0f) << at;
                ASSERT_EQ(cache->cel[0][x], readCelPrm(x, y)) << at;
                ASSERT_EQ(cache->record[1][x], packBufferRecord(record)) << at;
                ASSERT_EQ(cache->pair[1][x], pairBits) << at;
                const uint32_t ranged = x >= 13 && x < 77 ? pairBits : 0xABABABABu;
                ASSERT_EQ(cache->pair[2][x], ranged) << at << " (columns 13 to 76 read)";
            }
            for (int run = 0; run < k.w / 8; ++run) {
                bool one = true;
                for (int x = run * 8; x < run * 8 + 8; ++x)
                    one = one && cache->record[1][x] == cache->record[1][run * 8];
                ASSERT_EQ(cache->runs[1][run], one ? 1 : 0) << "run " << run << " of row " << y;
                if (one) {
                    ASSERT_EQ(cache->runRecord[1][run], cache->record[1][run * 8]);
                }
            }
            if (k.w % 8) {
                ASSERT_EQ(cache->runs[1][k.w / 8], 0) << "a run the line does not fill";
            }
        }
        destroyBufferTemp(cache);
    }
}

// ---- the scan's shortcuts ------------------------------------------------------------------------

TEST_F(OutlineFastPathTest, ScanDrawsWhatTheFullTestsDrew)
{
    struct Case {
        const char *name;
        int layers;
        void (*set)(TTInstance *, EdgeLayerData *);
    } cases[] = {
        {"default", kAll, [](TTInstance *, EdgeLayerData *) {}},
        {"no normals captured", LAYER_SURFACE | LAYER_DEPTH, [](TTInstance *, EdgeLayerData *) {}},
        {"per-pixel normals", kAll, [](TTInstance *, EdgeLayerData *l) {
             l->normalUnit = 1;
             l->mountain = l->valley = 2.9f;
         }},
        {"per-pixel normals at 180 degrees (as near as a float angle gets)", kAll, [](TTInstance *, EdgeLayerData *l) {
             l->normalUnit = 1;
             l->mountain = l->valley = static_cast<float>(M_PI);
         }},
        {"per-polygon normals at 180 degrees", kAll, [](TTInstance *, EdgeLayerData *l) {
             l->mountain = l->valley = static_cast<float>(M_PI);
         }},
        {"expand marks", kAll, [](TTInstance *i, EdgeLayerData *l) {
             l->objectExpand = 1;
             i->layerHead->groupMask = 0x7;
         }},
        {"outline inside, two groups", kAll, [](TTInstance *i, EdgeLayerData *l) {
             l->outline = 1;
             l->outlineSide = 1;
             i->layerHead->groupMask = 0x3;
         }},
        {"outline outside, cut group", kAll, [](TTInstance *i, EdgeLayerData *l) {
             l->outline = 1;
             l->outlineSide = 2;
             l->cutMask = 0x4;
             i->layerHead->groupMask = 0x7;
         }},
        {"group border only", kAll, [](TTInstance *i, EdgeLayerData *l) {
             l->objectBorder = l->surfaceBorder = l->normalEdge = 0;
             l->groupBorder = 1;
             i->layerHead->groupMask = 0x7;
         }},
        {"depth border, depth check", kAll, [](TTInstance *, EdgeLayerData *l) {
             l->depthBorder = 1;
             l->depthThreshold = 0.5f;
             l->zCheck = 1;
         }},
        {"buffer border on every pixel", kAll, [](TTInstance *, EdgeLayerData *l) {
             l->bufferBorder = 1;
             l->bufferAllPixels = 1;
             l->bufferMode = 1;
             l->bufferThreshold = 0.7f;
         }},
        {"overdraw, wide pen", kAll, [](TTInstance *, EdgeLayerData *l) {
             l->overDraw = 1;
             l->penSize = 3.0f;
         }},
        // A dot that paints only its own pixel: both pixels of a border draw one, so a test
        // result that one side takes over from the other must be the one the other side found.
        {"overdraw, one-pixel spacing", kAll, [](TTInstance *, EdgeLayerData *l) {
             l->overDraw = 1;
             l->penSize = 1.0f;
             l->space = 0.0f;
             l->zCheck = 0;
         }},
    };
    // Tiles of 64 hold whole blocks of 64 columns and runs of eight; tiles of 100 cut some of
    // them in two.
    const char *const table = "outline_scan_maps.txt";
    std::map<std::string, std::string> expected = golden::readTable(table), drawn;
    for (int tile : {64, 100})
        for (const Case &k : cases) {
            const std::string name = std::string(k.name) + ", tiles of " + std::to_string(tile);
            capture(330, 90, tile, k.layers);
            useFrame(330, 90);
            SceneDataBase *db = DBA_GetSceneDataBase(0);
            db->needBufferDepth = (k.layers & LAYER_DEPTH) ? 1 : 0;
            ClearLayer(inst->layerHead);
            inst->layerHead->groupMask = 1;
            k.set(inst, edge());
            // Bands of 25 rows: band edges fall inside the pattern.
            const std::vector<uint8_t> maps = drawBands(25);
            ASSERT_FALSE(maps.empty()) << name;
            int inked = 0;
            for (uint8_t byte : maps)
                inked += byte != 255 && byte != 0;
            EXPECT_GT(inked, 50) << name << ": the layer draws something";
            drawn[name] = std::to_string(maps.size()) + " " + golden::digest(maps);
            if (!golden::updating()) {
                EXPECT_EQ(drawn[name], expected[name]) << name << ": maps (byte count and digest)";
            }
            db->needBufferDepth = 0;
        }
    if (golden::updating()) {
        EXPECT_TRUE(golden::writeTable(table, drawn));
    }
}

// ---- composite -----------------------------------------------------------------------------------

// Where a band has no ink the composite gives what the colour mixer gives at strength 0, also for
// sources that are negative, negative zero or not a number, which the mixer's clamp changes.
TEST_F(OutlineFastPathTest, NoInkCompositeIsTheMixersOwnResult)
{
    const float values[] = {0.25f, -0.0f, 0.0f, -0.5f, 1.0f, 1.5f, NAN};
    const int n = static_cast<int>(sizeof(values) / sizeof(values[0]));
    useFrame(n, 2);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) {
            f.in[c][i] = values[(i + c) % n];
            f.in[c][n + i] = values[(i + 2 * c) % n];
        }
    RenderBuffer flat{};
    flat.regionWidth = flat.frameWidth = flat.bufWidth = n;
    flat.regionHeight = flat.frameHeight = flat.bufHeight = 2;
    flat.regionX1 = flat.bufX1 = n - 1;
    flat.regionY1 = flat.bufY1 = 1;
    flat.factor = 1;
    renderBuffer = &flat;
    TTbuffer *buf = initTTbuffer(inst, &f.access);
    ASSERT_NE(buf, nullptr);
    ASSERT_EQ(buf->singleLayer, 1);
    std::vector<uint8_t> row0(static_cast<size_t>(n), 255), row1(static_cast<size_t>(n), 255);
    row1[2] = 100;  // one pixel with ink, through the mixer itself
    uint8_t *rows[2] = {row0.data(), row1.data()};
    LayerComposite comp{};
    lpEdgeComposite(inst->layerHead, &comp);
    comp.penColor[0] = 0.2f;
    comp.penColor[1] = 0.0f;
    comp.penColor[2] = 1.0f;
    comp.toon = rows;
    ASSERT_EQ(layerComposite(buf, &comp), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < n; ++x) {
            const size_t i = static_cast<size_t>(y) * n + x;
            float src[3], expect[3];
            for (int c = 0; c < 3; ++c)
                src[c] = f.in[c][i] > 1.0f ? 1.0f : f.in[c][i];
            const float ink = 1.0f - rows[y][x] / 255.0f;
            vl_ColorFilter(expect, src, comp.penColor, ink, VL_FILTER_REPLACE);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(std::memcmp(&f.out[c][i], &expect[c], sizeof(float)), 0)
                    << "pixel " << x << ", " << y << " channel " << c << ": " << f.out[c][i] << " vs "
                    << expect[c];
            const float srcA = f.in[3][i] > 1.0f ? 1.0f : f.in[3][i];
            const float alpha = srcA > ink ? srcA : ink;
            EXPECT_EQ(std::memcmp(&f.out[3][i], &alpha, sizeof(float)), 0) << "alpha at " << x << ", " << y;
        }
    destroyTTbuffer(buf);
}

} // namespace
