// Each example shows the effect it is there for: the scenes in examples/ are rendered through
// vhost with the real module, beside copies with the one setting that makes the effect changed,
// and the line pixels are found against the same scene rendered without its outline filter.
// Regions come from the scenes' own geometry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/example_scenes.h"

namespace {

using examples::Camera;
using examples::Frame;
using examples::Json;
using examples::kInk;

class ExampleEffects : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vhost_example_effects_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    // Renders scene as NAME.json in the test's folder (run from there) to NAME.png, or to
    // NAME_0001.png, ... when it has several frames; extra goes on the command line.
    VhostRun render(const Json &scene, const std::string &name, const std::string &extra = "")
    {
        examples::writeScene(scene, folder + "/" + name + ".json");
        VhostRun run = runVhostIn(folder, "render " + name + ".json -o " + name + ".png --module " +
                                                        VELTOR_MODULE_EN + " " + extra);
        EXPECT_EQ(run.status, 0) << name << ": " << run.output;
        return run;
    }

    Frame frame(const std::string &file) { return examples::readFrame(folder + "/" + file); }

    // The ink of scene's lines: it rendered as is and without its outline filter. output gets
    // what vhost printed for the first.
    std::vector<int> inkOf(const Json &scene, const std::string &name, const std::string &extra = "",
                           std::string *output = nullptr)
    {
        Json plain = scene;
        examples::disableOutlines(plain);
        const VhostRun run = render(scene, name, extra);
        if (output)
            *output = run.output;
        render(plain, name + "_plain");
        return examples::inkOf(frame(name + ".png"), frame(name + "_plain.png"));
    }

    std::string folder;
};

// Distance from the centre of pixel (x, y), where its camera ray went, to a frame position.
double distance(int x, int y, double px, double py)
{
    return std::hypot(x + 0.5 - px, y + 0.5 - py);
}

int countInk(const std::vector<int> &ink, int width, bool (*keep)(int, int, void *), void *where)
{
    int count = 0;
    for (size_t i = 0; i < ink.size(); ++i)
        if (ink[i] > kInk && keep(static_cast<int>(i) % width, static_cast<int>(i) / width, where))
            ++count;
    return count;
}

struct Disc {
    double x, y, r;
};

Disc projectedSphere(const Camera &camera, const Json &object)
{
    Disc disc;
    const Json &p = object["position"];
    camera.project(p[0], p[1], p[2], disc.x, disc.y);
    disc.r = camera.sphereRadius(object["primitive"]["radius"], p[2]);
    return disc;
}

// ---- depth borders and the Z check ------------------------------------------------------------

TEST_F(ExampleEffects, DepthBordersDrawWhereOneBallCoversTheOtherAndNothingWithoutThem)
{
    const Json scene = examples::readScene(examples::examplePath("depth_borders"));
    const Camera camera = examples::cameraOf(scene);
    struct Where {
        Disc near, far;
    } where{projectedSphere(camera, examples::objectNamed(scene, "NearBall")),
            projectedSphere(camera, examples::objectNamed(scene, "FarBall"))};
    // The near ball's outline where it lies over the far ball: only a depth border can draw it.
    auto overlapBorder = [](int x, int y, void *data) {
        const Where &w = *static_cast<Where *>(data);
        return std::abs(distance(x, y, w.near.x, w.near.y) - w.near.r) <= 3.0 &&
               distance(x, y, w.far.x, w.far.y) < w.far.r - 4.0;
    };
    const std::vector<int> ink = inkOf(scene, "depth");
    EXPECT_GT(countInk(ink, camera.width, overlapBorder, &where), 40);

    Json off = scene;
    ASSERT_TRUE(examples::setBlockLine(off, "Depth", "Edge_DepthFlag1", "I4 1", "I4 0"));
    const std::vector<int> noInk = inkOf(off, "depth_off");
    EXPECT_EQ(countInk(noInk, camera.width, [](int, int, void *) { return true; }, nullptr), 0)
        << "the layer finds nothing but depth borders";
}

TEST_F(ExampleEffects, TheZCheckKeepsTheDepthBorderOnTheNearerBall)
{
    Json scene = examples::readScene(examples::examplePath("depth_borders"));
    const Camera camera = examples::cameraOf(scene);
    // A one-pixel hard pen, so a stroke inks little beyond the pixel it is drawn on.
    ASSERT_TRUE(examples::setBlockLine(scene, "Depth", "Edge_PenPrm1", "FP 100 3 100 0 100 0 10", "FP 100 1 100 0 100 0 10"));
    Json off = scene;
    ASSERT_TRUE(examples::setBlockLine(off, "Depth", "Edge_EtcFlag1", "I4 0 1", "I4 0 0"));
    const Disc near = projectedSphere(camera, examples::objectNamed(scene, "NearBall"));
    const Disc far = projectedSphere(camera, examples::objectNamed(scene, "FarBall"));

    // Along the near ball's outline where it covers the far ball: the ink on the far ball's side
    // (more than half a pixel outside the near ball's outline) and the ink-weighted mean of the
    // signed distance from that outline (negative: on the near ball).
    struct Side {
        double farInk = 0, inkSum = 0, weighted = 0;
    };
    auto sideOf = [&](const std::vector<int> &ink) {
        Side side;
        for (int y = 0; y < camera.height; ++y)
            for (int x = 0; x < camera.width; ++x) {
                const double d = distance(x, y, near.x, near.y) - near.r;
                if (std::abs(d) > 4.0 || distance(x, y, far.x, far.y) > far.r - 4.0)
                    continue;
                const int value = ink[y * camera.width + x];
                side.inkSum += value;
                side.weighted += value * d;
                if (d > 0.5)
                    side.farInk += value;
            }
        return side;
    };
    const Side on = sideOf(inkOf(scene, "z_on")), without = sideOf(inkOf(off, "z_off"));
    ASSERT_GT(on.inkSum, 0);
    ASSERT_GT(without.inkSum, 0);
    EXPECT_GT(without.farInk, 300) << "without the Z check part of the line lies on the far ball";
    EXPECT_LT(on.farInk * 4, without.farInk) << on.farInk << " ink on the far side with the Z check";
    EXPECT_LT(on.weighted / on.inkSum, without.weighted / without.inkSum - 0.2) << "the line moves towards the near ball";
}

// ---- group line sets, inside and outside ------------------------------------------------------

TEST_F(ExampleEffects, EachGroupGetsItsLayersColourInsideOrOutsideItsObject)
{
    const Json scene = examples::readScene(examples::examplePath("group_outlines"));
    const Camera camera = examples::cameraOf(scene);
    const std::vector<int> ink = inkOf(scene, "groups", "--dump-buffers dump");
    const Frame lines = frame("groups.png");
    const Frame groups = frame("dump/group_0001.png");
    ASSERT_EQ(groups.width, camera.width);
    auto groupAt = [&](int x, int y) { return groups.at(x, y, 0) << 16 | groups.at(x, y, 1) << 8 | groups.at(x, y, 2); };

    const Disc ball = projectedSphere(camera, examples::objectNamed(scene, "Ball"));
    const Json &ring = examples::objectNamed(scene, "Ring");
    double tubeX, tubeY;  // the ring faces the camera: its tube passes radius to the right of its centre
    camera.project(ring["position"][0].get<double>() + ring["primitive"]["radius"].get<double>(), ring["position"][1],
                   ring["position"][2], tubeX, tubeY);
    const int ballGroup = groupAt(static_cast<int>(ball.x), static_cast<int>(ball.y));
    const int ringGroup = groupAt(static_cast<int>(tubeX), static_cast<int>(tubeY));
    ASSERT_NE(ballGroup, ringGroup);

    int red = 0, redOnBall = 0, blue = 0, blueOnRing = 0;
    for (int y = 0; y < camera.height; ++y)
        for (int x = 0; x < camera.width; ++x) {
            if (ink[y * camera.width + x] <= kInk)
                continue;
            const int r = lines.at(x, y, 0), g = lines.at(x, y, 1), b = lines.at(x, y, 2);
            if (r > g + 100 && r > b + 100) {  // the red pen of the ball's layer
                ++red;
                redOnBall += groupAt(x, y) == ballGroup;
            } else if (b > r + 100 && b > g + 80) {  // the blue pen of the ring's layer
                ++blue;
                blueOnRing += groupAt(x, y) == ringGroup;
            }
        }
    // The captured group is the pixel centre's; a few pen pixels on the rim straddle it.
    EXPECT_GT(red, 200);
    EXPECT_GE(redOnBall * 100, red * 97) << "the ball's outline is drawn inside: " << redOnBall << " of " << red;
    EXPECT_GT(blue, 200);
    EXPECT_LE(blueOnRing * 100, blue * 3) << "the ring's outline is drawn outside: " << blueOnRing << " of " << blue;
}

// ---- the sub-pixel capture --------------------------------------------------------------------

TEST_F(ExampleEffects, TheSubPixelCaptureDrawsSolidLinesWhereOnePixelLeavesFaintSteps)
{
    // Without the capture the thin pen leaves broken, faint steps along the edges; drawn at the
    // capture's grain and averaged down, the same lines come out whole.
    struct Kinds {
        int faint = 0, solid = 0;
    };
    auto kindsOf = [](const std::vector<int> &ink) {
        Kinds kinds;
        for (int value : ink) {
            kinds.faint += value > 20 && value <= 60;
            kinds.solid += value >= 180;  // the pen is near black: 180 of at most about 215 is a solid line
        }
        return kinds;
    };
    std::map<int, std::vector<int>> inks;
    for (int factor : {2, 4}) {
        const Json scene = examples::readScene(examples::examplePath("capture_factor" + std::to_string(factor)));
        const std::string name = "x" + std::to_string(factor);
        std::string printed;
        inks[factor] = inkOf(scene, name, "", &printed);
        EXPECT_NE(printed.find("sub-pixel capture x" + std::to_string(factor)), std::string::npos) << printed;
        EXPECT_EQ(frame(name + ".png").width, scene["cameras"][0]["width"].get<int>()) << "the frame keeps its size";
        if (factor == 4) {
            Json off = scene;
            ASSERT_TRUE(examples::setBlockLine(off, "", "Opt_AntiAlias1", "I4 4 0", "I4 0 0"));
            inks[0] = inkOf(off, "x0");
        }
    }
    const Kinds none = kindsOf(inks[0]), two = kindsOf(inks[2]), four = kindsOf(inks[4]);
    EXPECT_LT(four.faint * 10, none.faint * 8) << none.faint << " faint pixels without the capture, " << four.faint << " at 4";
    EXPECT_LT(two.faint * 10, none.faint * 9) << two.faint << " faint pixels at 2";
    EXPECT_GT(four.solid, none.solid + 100) << none.solid << " solid pixels without the capture, " << four.solid << " at 4";
    EXPECT_GT(two.solid, none.solid + 100) << two.solid << " solid pixels at 2";
    EXPECT_NE(inks[2], inks[4]);
}

// ---- surface piercing -------------------------------------------------------------------------

TEST_F(ExampleEffects, ThePaneShowsTheBallsOutlineButNotThePosts)
{
    const Json scene = examples::readScene(examples::examplePath("piercing"));
    const Camera camera = examples::cameraOf(scene);
    struct Where {
        Disc ball;
    } where{projectedSphere(camera, examples::objectNamed(scene, "Ball"))};
    auto ballOutline = [](int x, int y, void *data) {
        const Disc &d = static_cast<Where *>(data)->ball;
        return std::abs(distance(x, y, d.x, d.y) - d.r) <= 3.0;
    };
    const std::vector<int> ink = inkOf(scene, "pierced");
    const int ring = countInk(ink, camera.width, ballOutline, &where);
    EXPECT_GT(ring, static_cast<int>(where.ball.r * 3)) << "the ball's outline shows on the pane";

    // The post stands behind the pane as well but is no target: none of its lines shows. Its
    // box on the frame: the corners of its front and back at its radius and half height.
    const Json &post = examples::objectNamed(scene, "Post");
    const double postX = post["position"][0], postY = post["position"][1], postZ = post["position"][2];
    const double radius = post["primitive"]["radius"], halfHeight = post["primitive"]["height"].get<double>() / 2;
    struct Box {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    } box;
    for (double dx : {-radius, radius})
        for (double dy : {-halfHeight, halfHeight})
            for (double dz : {-radius, radius}) {
                double sx, sy;
                camera.project(postX + dx, postY + dy, postZ + dz, sx, sy);
                box.x0 = std::min(box.x0, sx - 4), box.x1 = std::max(box.x1, sx + 4);
                box.y0 = std::min(box.y0, sy - 4), box.y1 = std::max(box.y1, sy + 4);
            }
    EXPECT_EQ(countInk(ink, camera.width, [](int x, int y, void *data) {
        const Box &b = *static_cast<Box *>(data);
        return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1;
    }, &box), 0);
    const Frame pierced = frame("pierced.png");

    // The same pane with no target groups (its piercing block's target mask 0).
    Json noTargets = scene;
    ASSERT_EQ(noTargets["objects"][0]["name"], "Pane");
    int masks = 0;
    for (Json &line : noTargets["objects"][0]["surfaces"][0]["shaders"][0]["data"])
        if (line == "  U4 2") {
            line = "  U4 0";
            ++masks;
        }
    ASSERT_EQ(masks, 1);
    const std::vector<int> hiddenInk = inkOf(noTargets, "unpierced");
    EXPECT_EQ(countInk(hiddenInk, camera.width, ballOutline, &where), 0) << "without a target the pane hides the ball";
    const Frame unpierced = frame("unpierced.png");
    EXPECT_NE(pierced.at(static_cast<int>(where.ball.x), static_cast<int>(where.ball.y), 0),
              unpierced.at(static_cast<int>(where.ball.x), static_cast<int>(where.ball.y), 0))
        << "the ball's colour shows through the pane";
}

// ---- Targa layer files ------------------------------------------------------------------------

std::vector<unsigned char> bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ExampleEffects, TargaOutputWritesEachLayersLinesAndLeavesTheFrameColours)
{
    const Json scene = examples::readScene(examples::examplePath("targa_layers"));
    const Camera camera = examples::cameraOf(scene);
    const std::vector<int> ink = inkOf(scene, "targa");
    int inked = 0;
    for (int value : ink)
        inked += value > 1;  // the filter hands the frame back through 8-bit rows
    EXPECT_EQ(inked, 0) << "the lines go to the files, not into the frame's colours";

    std::map<std::string, int> darkPixels;
    for (const char *layer : {"Creases", "Silhouette"}) {
        const std::string file = folder + "/targa_layers_0001_" + layer + ".tga";
        const std::vector<unsigned char> bytes = bytesOf(file);
        ASSERT_EQ(bytes.size(), 18u + 3u * camera.width * camera.height) << file;
        EXPECT_EQ(bytes[12] | bytes[13] << 8, camera.width);
        EXPECT_EQ(bytes[14] | bytes[15] << 8, camera.height);
        for (size_t i = 18; i < bytes.size(); i += 3)
            darkPixels[layer] += bytes[i] < 160;
    }
    EXPECT_GT(darkPixels["Creases"], 50);
    EXPECT_GT(darkPixels["Silhouette"], darkPixels["Creases"]) << "the silhouettes are longer and the pen wider";
    EXPECT_EQ(bytesOf(folder + "/targa_layers_0001.tga").size(), 18u + 3u * camera.width * camera.height);
}

// ---- several frames with motion ---------------------------------------------------------------

// A keyframed channel of the scene at frame f (linear between keys, held outside them).
double channelAt(const Json &channel, double f)
{
    if (channel.is_number())
        return channel.get<double>();
    const Json &keys = channel["keys"];
    if (f <= keys[0][0].get<double>())
        return keys[0][1];
    for (size_t k = 1; k < keys.size(); ++k) {
        const double f0 = keys[k - 1][0], f1 = keys[k][0];
        if (f <= f1)
            return keys[k - 1][1].get<double>() + (keys[k][1].get<double>() - keys[k - 1][1].get<double>()) * (f - f0) / (f1 - f0);
    }
    return keys[keys.size() - 1][1];
}

TEST_F(ExampleEffects, EachFramesOutlineFollowsTheMovingBall)
{
    const Json scene = examples::readScene(examples::examplePath("motion"));
    const Camera camera = examples::cameraOf(scene);
    const Json &ball = examples::objectNamed(scene, "Ball");
    const int first = scene["frames"]["start"], last = scene["frames"]["end"];
    ASSERT_GE(last - first, 3);

    Json plain = scene;
    examples::disableOutlines(plain);
    render(scene, "motion");
    render(plain, "plain");
    std::vector<Disc> discs;
    std::vector<std::vector<int>> inks;
    for (int f = first; f <= last; ++f) {
        char suffix[16];
        snprintf(suffix, sizeof(suffix), "_%04d.png", f);
        inks.push_back(examples::inkOf(frame(std::string("motion") + suffix), frame(std::string("plain") + suffix)));
        Disc disc;
        const double z = channelAt(ball["position"][2], f);
        camera.project(channelAt(ball["position"][0], f), channelAt(ball["position"][1], f), z, disc.x, disc.y);
        disc.r = camera.sphereRadius(ball["primitive"]["radius"], z);
        discs.push_back(disc);
    }
    for (size_t i = 0; i < discs.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(first + i));
        for (size_t j = 0; j < discs.size(); ++j) {
            Disc where = discs[j];
            // The upper half of the ball's outline, clear of the crate below it.
            const int onOutline = countInk(inks[i], camera.width, [](int x, int y, void *data) {
                const Disc &d = *static_cast<Disc *>(data);
                return y + 0.5 < d.y && std::abs(distance(x, y, d.x, d.y) - d.r) <= 3.0;
            }, &where);
            if (i == j) {
                EXPECT_GT(onOutline, static_cast<int>(1.5 * where.r)) << "the outline around the ball";
            } else if (std::hypot(discs[i].x - where.x, discs[i].y - where.y) > 2 * where.r + 8) {
                EXPECT_LT(onOutline, static_cast<int>(where.r / 4)) << "no outline where the ball is at frame " << first + j;
            }
        }
        if (i > 0) {
            EXPECT_NE(inks[i], inks[i - 1]);
        }
    }
}

}  // namespace
