// Tests of the render matrix: building it from a fake host camera, claiming it, and projecting
// world points, compared with a pinhole camera worked out by hand.
#include <gtest/gtest.h>

#include <thread>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "capture/buffer.h"
#include "module/database.h"
#include "module/global.h"
#include "module/matrix.h"

namespace {

const double PI = 3.14159265358979323846;

// ---- a fake camera rig ---------------------------------------------------------------------

// A camera given by position, heading, pitch and bank (degrees) and zoom factor. The host's
// convention: heading turns +z toward +x, positive pitch turns +z downward.
struct Rig {
    double position[3];
    double heading, pitch, bank;
    double zoom;
    double aspect;
    // The {} in the test's Rig literals leaves these zero. They are only filled by computeAxes,
    // which useCamera calls before the matrix is built.
    double right[3], up[3], forward[3];

    void computeAxes()
    {
        // The host's angles are in degrees. With all three at zero the axes are right (1,0,0), up
        // (0,1,0) and forward (0,0,1). At heading 90 right becomes (0,0,-1) and forward (1,0,0).
        // Pitch 30 gives forward a y of -0.5, so the camera looks down.
        double h = heading * PI / 180, p = pitch * PI / 180, b = bank * PI / 180;
        double r0[3] = {cos(h), 0, -sin(h)};
        double u0[3] = {sin(p) * sin(h), cos(p), sin(p) * cos(h)};
        double f0[3] = {sin(h) * cos(p), -sin(p), cos(h) * cos(p)};
        for (int i = 0; i < 3; i++) {
            // Bank turns right and up about forward by angle b and leaves forward alone, so the
            // three axes stay orthonormal.
            right[i] = cos(b) * r0[i] + sin(b) * u0[i];
            up[i] = -sin(b) * r0[i] + cos(b) * u0[i];
            forward[i] = f0[i];
        }
    }
    // World point at camera-space offsets: a along right, b along up, d along forward.
    void point(double a, double b, double d, double out[3]) const
    {
        for (int i = 0; i < 3; i++)
            out[i] = position[i] + a * right[i] + b * up[i] + d * forward[i];
    }
};

// The host callbacks below are plain functions with no context pointer, so the camera they report
// lives here rather than in the fixture.
Rig rig;
// When set, the camera hangs under a parent: its local parameters differ from the world ones.
bool parented;
// This offset is subtracted only from HOST_PARAM_POSITION while parented. A matrix that read the
// local position would be off by it.
const double parentOffset[3] = {100, 200, 300};
// Only this variable's address is used: it is the item ID handed out by renderCamera and checked
// in camParam.
int cameraToken;
HostTime askedTime;
bool timeMismatch;
int lockDepth;
bool serviceCalledUnlocked;

// Every fake service call passes through here. It records a call at a time other than askedTime,
// or made while lockDepth is not exactly 1. TearDown turns either into a failure, so the host must
// be asked at the current time and under one lock.
void noteCall(HostTime time)
{
    if (time != askedTime)
        timeMismatch = true;
    if (lockDepth != 1)
        serviceCalledUnlocked = true;
}

void camParam(HostItemID item, int which, HostTime time, double v[3])
{
    EXPECT_EQ(item, &cameraToken);
    noteCall(time);
    const double *src = nullptr;
    double local[3];
    // Local and world parameters share a source, except position while parented. Any parameter not
    // listed yields (0,0,0).
    switch (which) {
    case HOST_PARAM_POSITION:
    case HOST_PARAM_W_POSITION:
        src = rig.position;
        if (parented && which == HOST_PARAM_POSITION) {
            for (int i = 0; i < 3; i++)
                local[i] = rig.position[i] - parentOffset[i];
            src = local;
        }
        break;
    case HOST_PARAM_RIGHT:
    case HOST_PARAM_W_RIGHT: src = rig.right; break;
    case HOST_PARAM_UP:
    case HOST_PARAM_W_UP: src = rig.up; break;
    case HOST_PARAM_FORWARD:
    case HOST_PARAM_W_FORWARD: src = rig.forward; break;
    default: break;
    }
    for (int i = 0; i < 3; i++)
        v[i] = src ? src[i] : 0.0;
}

HostItemID renderCamera(HostTime time)
{
    noteCall(time);
    return &cameraToken;
}

double zoomFactor(HostItemID, HostTime time)
{
    noteCall(time);
    return rig.zoom;
}

double cameraPixelAspect(HostItemID, HostTime time)
{
    noteCall(time);
    return rig.aspect;
}

// Maps each global name to its fake table. A name erased from here makes fakeLookup return
// nullptr, as a host lacking that service would.
std::map<std::string, void *> offered;
void *fakeLookup(const char *name, int)
{
    auto it = offered.find(name);
    return it == offered.end() ? nullptr : it->second;
}

int fakeLock(HostMTGroupID, int index)
{
    // Only lock index 2 of the group is expected. Depth counts nesting so TearDown can check that
    // each lock was released.
    EXPECT_EQ(index, 2);
    lockDepth++;
    return 1;
}
int fakeUnlock(HostMTGroupID, int index)
{
    EXPECT_EQ(index, 2);
    lockDepth--;
    return 1;
}

class MatrixTest : public ::testing::Test {
protected:
    // The module's globals are saved here and restored in TearDown, so fakes never leak into other
    // tests.
    void SetUp() override
    {
        savedLookup = global_func;
        savedBuffer = renderBuffer;
        savedMtutil = mtutil;
        savedGroup = MtID;

        items = HostItemInfo();
        items.param = camParam;
        scene = HostSceneInfo();
        scene.renderCamera = renderCamera;
        camera = HostCameraInfo();
        camera.zoomFactor = zoomFactor;
        camera.pixelAspect = cameraPixelAspect;
        timeInfo.time = 2.5;
        timeInfo.frame = 75;
        // askedTime must track timeInfo.time. noteCall compares against it.
        askedTime = 2.5;
        offered = {{"LW Item Info 3", &items},
                   {"LW Scene Info 4", &scene},
                   {"LW Camera Info 3", &camera},
                   {"LW Time Info", &timeInfo}};
        global_func = fakeLookup;

        threads = HostMTUtilFuncs();
        threads.lock = fakeLock;
        threads.unlock = fakeUnlock;
        mtutil = &threads;
        MtID = &groupToken;
        lockDepth = 0;
        timeMismatch = false;
        serviceCalledUnlocked = false;
        parented = false;

        // calloc zeroes the buffer, so the record starts unclaimed until useCamera claims it.
        buffer = (RenderBuffer *)calloc(1, sizeof(RenderBuffer));
        renderBuffer = buffer;
        // The default camera sits at the origin looking down +z, with zoom 2 and square pixels, on
        // a 640 x 480 frame.
        useCamera(Rig{{0, 0, 0}, 0, 0, 0, 2.0, 1.0, {}, {}, {}}, 640, 480);
    }
    void TearDown() override
    {
        EXPECT_EQ(lockDepth, 0);
        EXPECT_FALSE(timeMismatch);
        EXPECT_FALSE(serviceCalledUnlocked);
        renderBuffer = savedBuffer;
        global_func = savedLookup;
        mtutil = savedMtutil;
        MtID = savedGroup;
        free(buffer);
        offered.clear();
    }
    // Sets the camera and frame and rebuilds the claimed matrix.
    RenderMatrix *useCamera(const Rig &r, int width, int height)
    {
        rig = r;
        rig.computeAxes();
        buffer->frameWidth = width;
        buffer->frameHeight = height;
        buffer->pixelAspect = r.aspect;
        // The claim comes first: UnclaimedRecordIsNotBuilt shows MakeRenderMatOnly leaves an
        // unclaimed record unbuilt.
        RenderMatrix *m = GetRenderMat(1);
        MakeRenderMatOnly();
        return m;
    }

    HostItemInfo items;
    HostSceneInfo scene;
    HostCameraInfo camera;
    HostTimeInfo timeInfo;
    HostMTUtilFuncs threads;
    int groupToken = 0;
    RenderBuffer *buffer = nullptr;
    HostGlobalFunc savedLookup;
    RenderBuffer *savedBuffer;
    HostMTUtilFuncs *savedMtutil;
    HostMTGroupID savedGroup;
};

// ---- claiming ------------------------------------------------------------------------------

TEST_F(MatrixTest, ClaimingTheRecord)
{
    // Clears the claim that SetUp's useCamera made, so GetRenderMat(0) sees an unclaimed record.
    memset(buffer, 0, sizeof *buffer);
    EXPECT_EQ(GetRenderMat(0), nullptr);
    RenderMatrix *claimed = GetRenderMat(1);
    EXPECT_EQ(claimed, &buffer->renderMatrix);
    EXPECT_EQ(buffer->renderMatrix.created, 1);
    EXPECT_EQ(GetRenderMat(0), claimed);

    // Without a render buffer neither a plain read nor a claim yields a record.
    renderBuffer = nullptr;
    EXPECT_EQ(GetRenderMat(0), nullptr);
    EXPECT_EQ(GetRenderMat(1), nullptr);
}

// The shaders' per-spot read keeps what it was given only while the claim and the render buffer
// stay the same, on every thread.
TEST_F(MatrixTest, PerSpotReadFollowsTheClaimAndTheBuffer)
{
    memset(buffer, 0, sizeof *buffer);
    // The test calls this before each read whose expected result depends on the current claim or
    // buffer.
    RenderMatChanged();
    EXPECT_EQ(GetRenderMatForSpot(), nullptr);
    RenderMatrix *claimed = GetRenderMat(1);
    ASSERT_NE(claimed, nullptr);
    EXPECT_EQ(GetRenderMatForSpot(), claimed);
    const RenderMatrix *seenElsewhere = nullptr;
    // The read on another thread must see the same claim, not a per-thread value that was never
    // set.
    std::thread other([&] { seenElsewhere = GetRenderMatForSpot(); });
    other.join();
    EXPECT_EQ(seenElsewhere, claimed);

    renderBuffer = nullptr;
    RenderMatChanged();
    EXPECT_EQ(GetRenderMatForSpot(), nullptr);
}

TEST_F(MatrixTest, UnclaimedRecordIsNotBuilt)
{
    memset(buffer, 0, sizeof *buffer);
    MakeRenderMatOnly();
    EXPECT_EQ(buffer->renderMatrix.created, 0);
    EXPECT_EQ(buffer->renderMatrix.negZoom, 0.0);
    EXPECT_EQ(buffer->renderMatrix.view[3][3], 0.0);
    renderBuffer = nullptr;
    MakeRenderMatOnly();  // no render buffer: nothing to do
}

TEST_F(MatrixTest, MissingServiceLeavesTheRecordAlone)
{
    // Each service is removed in turn and put back. The sentinel 123 in negZoom shows the record
    // was not touched when any one of them was absent.
    for (const char *name : {"LW Item Info 3", "LW Scene Info 4", "LW Camera Info 3", "LW Time Info"}) {
        void *service = offered[name];
        offered.erase(name);
        buffer->renderMatrix.negZoom = 123.0;
        MakeRenderMatOnly();
        EXPECT_EQ(buffer->renderMatrix.negZoom, 123.0) << "without " << name;
        offered[name] = service;
    }
}

TEST_F(MatrixTest, FieldsFromTheCameraAtTheCurrentTime)
{
    // Both values move together, so noteCall's time check holds for the new frame time.
    timeInfo.time = askedTime = 4.0;
    parented = true;
    RenderMatrix *m = useCamera(Rig{{7, -3, 12}, 30, 10, 5, 3.2, 1.25, {}, {}, {}}, 800, 600);
    ASSERT_NE(m, nullptr);
    // negZoom is the negated zoom: zoom 3.2 gives -3.2.
    EXPECT_EQ(m->negZoom, -3.2);
    EXPECT_EQ(m->cameraAspect, 1.25);
    // World position, not the position relative to the parent.
    EXPECT_EQ(m->cameraPosition[0], 7);
    EXPECT_EQ(m->cameraPosition[1], -3);
    EXPECT_EQ(m->cameraPosition[2], 12);
    // Columns 0 to 2 of the rotation are the world right, up and forward axes. The fourth row and
    // column are those of the identity.
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(m->rotation[k][0], rig.right[k]);
        EXPECT_EQ(m->rotation[k][1], rig.up[k]);
        EXPECT_EQ(m->rotation[k][2], rig.forward[k]);
        EXPECT_EQ(m->rotation[k][3], 0.0);
    }
    EXPECT_EQ(m->rotation[3][0], 0.0);
    EXPECT_EQ(m->rotation[3][1], 0.0);
    EXPECT_EQ(m->rotation[3][2], 0.0);
    EXPECT_EQ(m->rotation[3][3], 1.0);
    // A parented camera still measures depth from where it really is.
    const double ahead[3] = {7 + 10 * rig.forward[0], -3 + 10 * rig.forward[1],
                             12 + 10 * rig.forward[2]};
    EXPECT_NEAR(CalcDepth(ahead, m), 10.0, 1e-9);
    double screen[3];
    ASSERT_EQ(calcScreenPos(ahead, m, screen, 1), 0);
    // A point straight ahead lands at the centre of 800 x 600, that is (400, 300).
    EXPECT_NEAR(screen[0], 400.0, 1e-6);
    EXPECT_NEAR(screen[1], 300.0, 1e-6);
}

// ---- projection ----------------------------------------------------------------------------

struct CameraCase {
    Rig rig;
    int width, height;
};

// The cases cover headings past 90 and 180, pitch and bank of both signs, and pixel aspects above
// and below 1.
const CameraCase cameras[] = {
    {{{0, 0, 0}, 0, 0, 0, 2.0, 1.0, {}, {}, {}}, 640, 480},
    {{{5, 2, -3}, 90, 0, 0, 3.2, 1.0, {}, {}, {}}, 640, 480},
    {{{-4, 10, 8}, 35, -20, 15, 1.5, 1.0, {}, {}, {}}, 320, 240},
    {{{1, 1, 1}, -120, 40, 0, 2.4, 2.0, {}, {}, {}}, 720, 480},
    {{{0, -6, 2}, 200, 10, -30, 4.0, 0.9, {}, {}, {}}, 500, 500},
};

// Camera-space offsets (right, up, forward) of the points projected.
const double offsets[][3] = {
    {0, 0, 10}, {1, 0, 10}, {0, 1, 10}, {-2.5, 1.5, 7}, {0.3, -0.8, 2}, {0, 0, 0.5},
};

// Pinhole camera: the image plane lies zoom half-heights ahead; a pixel is aspect times as
// wide as it is high.
void pinhole(const Rig &r, int width, int height, const double off[3], double out[3])
{
    // Worked example with the default camera (zoom 2, aspect 1, 640 x 480): offset (1, 0, 10)
    // gives x = 320 + 0.1 * 2 * 240 = 368 and y = 240. Offset (0, 1, 10) gives y = 240 - 48 = 192.
    // The z output is the depth.
    double halfH = height / 2.0;
    out[0] = width / 2.0 + off[0] / off[2] * r.zoom * halfH / r.aspect;
    out[1] = halfH - off[1] / off[2] * r.zoom * halfH;
    out[2] = off[2];
}

TEST_F(MatrixTest, ProjectionMatchesAPinholeCamera)
{
    for (const CameraCase &c : cameras) {
        RenderMatrix *m = useCamera(c.rig, c.width, c.height);
        for (const auto &off : offsets) {
            double world[3], expected[3], got[3];
            rig.point(off[0], off[1], off[2], world);
            pinhole(rig, c.width, c.height, off, expected);
            SCOPED_TRACE(testing::Message() << "heading " << c.rig.heading << " offset " << off[0]
                                            << "," << off[1] << "," << off[2]);
            // With check 0 the result is 0 even for a point outside the frame, so every offset can
            // be compared.
            EXPECT_EQ(calcScreenPos(world, m, got, 0), 0);
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(got[i], expected[i], 1e-9);
            EXPECT_NEAR(CalcDepth(world, m), off[2], 1e-12);
        }
    }
}

TEST_F(MatrixTest, PointAheadLandsAtTheFrameCentre)
{
    // Odd sizes make the centre fall mid-pixel: 321 / 2 = 160.5 and 243 / 2 = 121.5.
    RenderMatrix *m = useCamera(cameras[2].rig, 321, 243);
    double world[3], got[3];
    rig.point(0, 0, 42, world);
    ASSERT_EQ(calcScreenPos(world, m, got, 1), 0);
    EXPECT_NEAR(got[0], 160.5, 1e-9);
    EXPECT_NEAR(got[1], 121.5, 1e-9);
    EXPECT_NEAR(got[2], 42, 1e-9);
}

TEST_F(MatrixTest, CheckRejectsPointsOutsideTheView)
{
    // 640 x 480, pixel aspect 2, zoom 2: the frame spans |x'| <= 640 * 2 / 480 and |y'| <= 1,
    // with x' = zoom * right / forward and y' = zoom * up / forward.
    RenderMatrix *m = useCamera(Rig{{3, 4, 5}, 50, 20, 10, 2.0, 2.0, {}, {}, {}}, 640, 480);
    // Worked example: 640 * 2 / 480 = 2.667 at zoom 2 gives a half-width of 1.333 per unit of
    // depth, so about 13.33 at depth 10. edgeY is 1 / 2 * 10 = 5.
    const double edgeX = 640.0 * 2 / 480 / 2.0 * 10;  // right offset of the edge at depth 10
    const double edgeY = 1 / 2.0 * 10;
    struct Case {
        double a, b, d;
        int checked;
    };
    const Case cases[] = {
        {0, 0, 10, 0},
        {0, 0, -10, -1},             // behind
        {0, 0, -1e-9, -1},
        {edgeX * 0.999, 0, 10, 0},   // just inside the right edge
        {edgeX * 1.001, 0, 10, -1},  // just outside
        {-edgeX * 1.001, 0, 10, -1},
        {0, edgeY * 0.999, 10, 0},
        {0, edgeY * 1.001, 10, -1},  // above the top
        {0, -edgeY * 1.001, 10, -1},
    };
    for (const Case &c : cases) {
        // The preset -7 shows whether the depth in got[2] is written even for rejected points.
        double world[3], got[3] = {-7, -7, -7};
        rig.point(c.a, c.b, c.d, world);
        SCOPED_TRACE(testing::Message() << c.a << "," << c.b << "," << c.d);
        EXPECT_EQ(calcScreenPos(world, m, got, 1), c.checked);
        EXPECT_NEAR(got[2], c.d, 1e-9);  // depth is given either way
        // Without the check the same points, including those behind the camera, return 0.
        EXPECT_EQ(calcScreenPos(world, m, got, 0), 0);
    }
}

// ---- directions ----------------------------------------------------------------------------

TEST_F(MatrixTest, RotCameraTurnsCameraAxesIntoWorldAxes)
{
    for (const CameraCase &c : cameras) {
        RenderMatrix *m = useCamera(c.rig, c.width, c.height);
        const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // Columns of the rotation as built by the rig. RotCamera must map the camera's unit axes
        // onto these.
        const double *world[3] = {rig.right, rig.up, rig.forward};
        for (int a = 0; a < 3; a++) {
            double out[3];
            RotCamera(axes[a], m, out);
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(out[i], world[a][i], 1e-12) << "heading " << c.rig.heading << " axis " << a;
        }
    }
}

TEST_F(MatrixTest, RayThroughAPixelProjectsBackToThatPixel)
{
    for (const CameraCase &c : cameras) {
        RenderMatrix *m = useCamera(c.rig, c.width, c.height);
        double halfW = c.width / 2.0, halfH = c.height / 2.0;
        const double pixels[][2] = {{0.5, 0.5}, {halfW, halfH}, {c.width - 0.5, 13.5}, {17.25, c.height - 2.0}};
        for (const auto &px : pixels) {
            // The sub-pixel ray in camera axes, as the pixel filter builds it.
            double dir[3] = {(px[0] - halfW) * m->cameraAspect / halfH, (halfH - px[1]) / halfH, -m->negZoom};
            double worldDir[3], world[3], got[3];
            RotCamera(dir, m, worldDir);
            for (int i = 0; i < 3; i++)
                world[i] = m->cameraPosition[i] + 3.0 * worldDir[i];
            ASSERT_EQ(calcScreenPos(world, m, got, 1), 0);
            EXPECT_NEAR(got[0], px[0], 1e-9);
            EXPECT_NEAR(got[1], px[1], 1e-9);
        }
    }
}

TEST_F(MatrixTest, ViewSpaceOfDirectionsAndPoints)
{
    RenderMatrix *m = useCamera(cameras[3].rig, cameras[3].width, cameras[3].height);
    double out[3];
    // World directions into view space: the rig's right and up become the unit x and y. Forward
    // gets a z of 1.
    RotWV2SV(rig.right, m, out);
    EXPECT_NEAR(out[0], 1, 1e-12);
    EXPECT_NEAR(out[1], 0, 1e-12);
    RotWV2SV(rig.up, m, out);
    EXPECT_NEAR(out[0], 0, 1e-12);
    EXPECT_NEAR(out[1], 1, 1e-12);
    RotWV2SV(rig.forward, m, out);
    EXPECT_NEAR(out[2], 1, 1e-12);

    // A point's view x and y are its camera-space offsets along right and up; the view of a
    // difference of points is the view of the direction between them.
    double p[3], q[3], vp[3], vq[3], diff[3], vd[3];
    rig.point(1.5, -2.0, 6.0, p);
    rig.point(-0.5, 0.25, 9.0, q);
    // RoveWV2SV takes points and so accounts for the camera position. RotWV2SV only turns
    // directions, which is why a point difference must match a direction.
    RoveWV2SV(p, m, vp);
    RoveWV2SV(q, m, vq);
    EXPECT_NEAR(vp[0], 1.5, 1e-12);
    EXPECT_NEAR(vp[1], -2.0, 1e-12);
    for (int i = 0; i < 3; i++)
        diff[i] = p[i] - q[i];
    RotWV2SV(diff, m, vd);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(vp[i] - vq[i], vd[i], 1e-12);
}

TEST(Transform, DividesByTheFourthComponentUnlessZero)
{
    // Scales by 2, 3, 4, moves by (1, 1, 1), fourth component x + w.
    const double scaleMove[4][4] = {{2, 0, 0, 1}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 1, 1, 1}};
    const double p[3] = {1, 2, 3};
    double out[3];
    EXPECT_EQ(transform(p, scaleMove, out), 2.0);
    EXPECT_DOUBLE_EQ(out[0], 1.5);
    EXPECT_DOUBLE_EQ(out[1], 3.5);
    EXPECT_DOUBLE_EQ(out[2], 6.5);

    // With a fourth column of zeros w is 0. The result is returned undivided as (3, 7, 13), and 0
    // comes back.
    const double flat[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 1, 1, 0}};
    EXPECT_EQ(transform(p, flat, out), 0.0);
    EXPECT_DOUBLE_EQ(out[0], 3);
    EXPECT_DOUBLE_EQ(out[1], 7);
    EXPECT_DOUBLE_EQ(out[2], 13);
}

}  // namespace
