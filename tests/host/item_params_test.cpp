// Item info: motion parameters against vectors computed independently (rotations about the world
// axes by Rodrigues' formula), parent chains, enumeration and the scene's filter lists.
#include <gtest/gtest.h>

#include <cmath>

#include "host/host.h"
#include "hostapi/hostapi.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Plain aggregate, so expected vectors can be written as brace lists such as {1, 0, 0}. The four
// helpers below are the only operations the expected values need.
struct V {
    double x, y, z;
};
V add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V scale(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Rotates v by angle about a unit axis (Rodrigues). Heading about +y takes +z towards +x, pitch
// about +x takes +z towards -y and bank about +z takes +x towards +y, so all three are the
// textbook right-hand-rule rotations applied to our coordinates.
V rotate(V v, V axis, double angle) {
    // Computes v cos a + (axis x v) sin a + axis (axis . v)(1 - cos a). For v = +z, axis = +y and
    // a = pi/2, cos is 0, y x z = +x and axis . v = 0, so the result is +x, the heading case
    // described above.
    return add(add(scale(v, std::cos(angle)), scale(cross(axis, v), std::sin(angle))),
               scale(axis, dot(axis, v) * (1.0 - std::cos(angle))));
}

// Bank first, then pitch, then heading.
V orient(V v, double heading, double pitch, double bank) {
    // The innermost call runs first, so the whole is R_y(heading) * R_x(pitch) * R_z(bank) applied
    // to v. With heading pi/2 alone, +z goes to +x, which the last check of the first test relies
    // on.
    return rotate(rotate(rotate(v, {0, 0, 1}, bank), {1, 0, 0}, pitch), {0, 1, 0}, heading);
}

HostItemInfo* items() {
    // Looks the item-info table up by name on every call and casts it without a null check. Each
    // test constructs a vhost::Host before calling it.
    return static_cast<HostItemInfo*>(vhost::Host::globalLookup(HOST_ITEMINFO_NAME, HOST_GLOBAL_TRANSIENT));
}

V param(HostItemID item, int which) {
    // Prefilled with 99 so an output the host leaves unwritten shows up instead of passing for
    // zero. The unknown-item and unknown-parameter checks expect 0, so they prove the host writes
    // zeros there.
    double out[3] = {99, 99, 99};
    items()->param(item, which, 0.0, out);
    return {out[0], out[1], out[2]};
}

void expectNear(V actual, V expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-12) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-12) << what;
}

TEST(ItemParams, AxesMatchIndependentRotationsForManyAngles) {
    vhost::Host host;
    vhost::LightItem& light = host.scene().addLight("Spot", HOST_LIGHT_SPOT);
    // Quarter turns on one axis at a time isolate heading, pitch and bank. The rest mix all three,
    // with negative angles and a heading of pi to cover signs and wrap-around.
    const double angles[][3] = {{0, 0, 0},          {kPi / 2, 0, 0},   {0, kPi / 2, 0},   {0, 0, kPi / 2},
                                {0.3, -0.7, 1.1},   {-2.5, 0.4, -0.9}, {kPi, kPi / 4, 2}, {1.0, 1.0, 1.0}};
    for (const auto& hpb : angles) {
        // Rotation is written straight into the motion, and param picks up the new values with no
        // other call in between.
        light.motion.rotation = {hpb[0], hpb[1], hpb[2]};
        const V right = param(&light, HOST_PARAM_RIGHT), up = param(&light, HOST_PARAM_UP),
                forward = param(&light, HOST_PARAM_FORWARD);
        expectNear(right, orient({1, 0, 0}, hpb[0], hpb[1], hpb[2]), "right");
        expectNear(up, orient({0, 1, 0}, hpb[0], hpb[1], hpb[2]), "up");
        expectNear(forward, orient({0, 0, 1}, hpb[0], hpb[1], hpb[2]), "forward");
        // The closed form for forward, and a left-handed frame: right x up = forward.
        expectNear(forward, {std::sin(hpb[0]) * std::cos(hpb[1]), -std::sin(hpb[1]), std::cos(hpb[0]) * std::cos(hpb[1])},
                   "forward closed form");
        // At zero rotation, +x cross +y is +z. Rotations keep cross products, so the relation
        // holds for every angle triple.
        expectNear(cross(right, up), forward, "handedness");
        // Without a parent, world axes are the local ones.
        expectNear(param(&light, HOST_PARAM_W_FORWARD), forward, "world forward");
    }
    light.motion.rotation = {0, 0.5, 0};
    // With pitch 0.5 alone, the closed form gives y = -sin(0.5), about -0.479.
    EXPECT_LT(param(&light, HOST_PARAM_FORWARD).y, 0.0) << "a positive pitch looks down";
    light.motion.rotation = {kPi / 2, 0, 0};
    expectNear(param(&light, HOST_PARAM_FORWARD), {1, 0, 0}, "heading 90 degrees looks down +x");
}

TEST(ItemParams, WorldValuesFollowTheParentChain) {
    vhost::Host host;
    vhost::Scene& scene = host.scene();
    vhost::ObjectItem& root = scene.addObject("Root");
    vhost::ObjectItem& arm = scene.addObject("Arm");
    vhost::CameraItem& camera = scene.addCamera("Camera");
    scene.setParent(arm, &root);
    scene.setParent(camera, &arm);
    root.motion.position = {1, 2, 3};
    root.motion.rotation = {0.4, 0.2, -0.1};
    root.motion.scale = {2, 2, 2};
    root.motion.pivot = {0.5, 0, 0};
    arm.motion.position = {0, 1, 2};
    arm.motion.rotation = {-0.3, 0.6, 0.25};
    camera.motion.position = {0.5, -1, 4};
    camera.motion.rotation = {1.2, -0.2, 0.3};

    // Independently: a point of an item's space goes to its parent by position + R * s(p - pivot).
    auto toRoot = [&](V p) {
        // The pivot is subtracted before rotating and the factor 2 is applied after. With a
        // uniform scale, the order of rotation and scaling does not change the result.
        return add({1, 2, 3}, scale(orient({p.x - 0.5, p.y, p.z}, 0.4, 0.2, -0.1), 2.0));
    };
    auto toArm = [&](V p) { return add({0, 1, 2}, orient(p, -0.3, 0.6, 0.25)); };
    expectNear(param(&arm, HOST_PARAM_W_POSITION), toRoot({0, 1, 2}), "arm world position");
    // Composition runs innermost first: the camera's point goes into arm space, then into root
    // space, which is world.
    expectNear(param(&camera, HOST_PARAM_W_POSITION), toRoot(toArm({0.5, -1, 4})), "camera world position");
    expectNear(param(&camera, HOST_PARAM_POSITION), {0.5, -1, 4}, "camera local position");
    const V localForward = orient({0, 0, 1}, 1.2, -0.2, 0.3);
    // The expected vector chains only the three rotations and leaves out the root's scale of 2 and
    // its pivot, so world axis vectors are unscaled directions.
    expectNear(param(&camera, HOST_PARAM_W_FORWARD),
               orient(orient(localForward, -0.3, 0.6, 0.25), 0.4, 0.2, -0.1), "camera world forward");
    const V worldUp = param(&camera, HOST_PARAM_W_UP);
    EXPECT_NEAR(dot(worldUp, worldUp), 1.0, 1e-12);
    // Scaling reports the camera's own value, never set here, not one multiplied by the root's 2.
    expectNear(param(&camera, HOST_PARAM_SCALING), {1, 1, 1}, "scaling");
    // Putting root under camera would close the chain root -> arm -> camera -> root.
    EXPECT_THROW(scene.setParent(root, &camera), std::invalid_argument);  // would be a cycle
    EXPECT_EQ(items()->parent(&camera), &arm);
    EXPECT_EQ(items()->firstChild(&root), &arm);
    EXPECT_EQ(items()->nextChild(&root, &arm), nullptr);
}

TEST(ItemParams, EnumerationTypesAndUnknownItems) {
    vhost::Host host;
    vhost::Scene& scene = host.scene();
    vhost::ObjectItem& a = scene.addObject("A");
    scene.addLight("L", HOST_LIGHT_POINT);
    vhost::ObjectItem& b = scene.addObject("B");
    // The light added between A and B is skipped: next(&a) yields B, so enumeration stays within
    // the object type.
    EXPECT_EQ(items()->first(HOST_ITEM_OBJECT, nullptr), &a);
    EXPECT_EQ(items()->next(&a), &b);
    EXPECT_EQ(items()->next(&b), nullptr);
    EXPECT_EQ(items()->first(HOST_ITEM_CAMERA, nullptr), nullptr);
    EXPECT_EQ(items()->type(&b), HOST_ITEM_OBJECT);
    EXPECT_STREQ(items()->name(&b), "B");
    int stranger = 0;
    // The address of a local int was never registered as an item. Each lookup on it gives -1,
    // nullptr or zeros instead of failing.
    EXPECT_EQ(items()->type(&stranger), -1);
    EXPECT_EQ(items()->name(&stranger), nullptr);
    EXPECT_EQ(items()->next(&stranger), nullptr);
    expectNear(param(&stranger, HOST_PARAM_W_POSITION), {0, 0, 0}, "unknown item");
    expectNear(param(&a, 999), {0, 0, 0}, "unknown parameter");
}

TEST(ItemParams, FilterListsAreEnumeratedFromOneWithTheirFlags) {
    vhost::Host host;
    host.scene().imageFilters = {{HOST_CLASS_IMAGEFILTER_HANDLER, "Other::Blur", true},
                                 {HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive", false}};
    host.scene().pixelFilters = {{HOST_CLASS_PIXELFILTER_HANDLER, "Veltor::DARizorav", true}};
    // Indexes count from 1 in list order; 0 and any index past the end give nullptr.
    EXPECT_STREQ(items()->server(nullptr, HOST_CLASS_IMAGEFILTER_HANDLER, 1), "Other::Blur");
    EXPECT_STREQ(items()->server(nullptr, HOST_CLASS_IMAGEFILTER_HANDLER, 2), "Veltor::ZazoDezive");
    EXPECT_EQ(items()->server(nullptr, HOST_CLASS_IMAGEFILTER_HANDLER, 3), nullptr);
    EXPECT_EQ(items()->server(nullptr, HOST_CLASS_IMAGEFILTER_HANDLER, 0), nullptr);
    // The third field of each entry is an enabled flag: true reports no flags, and false reports
    // HOST_SERVER_DISABLED.
    EXPECT_EQ(items()->serverFlags(nullptr, HOST_CLASS_IMAGEFILTER_HANDLER, 1), 0u);
    EXPECT_EQ(items()->serverFlags(nullptr, HOST_CLASS_IMAGEFILTER_HANDLER, 2), HOST_SERVER_DISABLED);
    EXPECT_STREQ(items()->server(nullptr, HOST_CLASS_PIXELFILTER_HANDLER, 1), "Veltor::DARizorav");
    EXPECT_EQ(items()->server(nullptr, HOST_CLASS_SHADER_HANDLER, 1), nullptr);
}

}  // namespace
