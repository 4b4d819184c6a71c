// Scene-backed services: object meshes, surface lookups and values, scene and camera records,
// lights, and images loaded from files written by the image utility.
#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "host/scene/demo_scene.h"
#include "host/host.h"
#include "hostapi/hostapi.h"

namespace {

// Looks up a service by name on whichever host is current and casts the untyped table to the type
// the caller names; static_cast from void* checks nothing, so the Table type must match the name.
template <typename Table>
Table* service(const char* name) {
    return static_cast<Table*>(vhost::Host::globalLookup(name, HOST_GLOBAL_TRANSIENT));
}

// Polygon ids and point ids count from 1, but vertex positions inside a polygon count from 0;
// every out-of-range id or position yields a sentinel or -1 instead of reading past the mesh.
TEST(SceneServices, MeshInfoNumbersFromOneAndRefusesOutOfRange) {
    vhost::Host host;
    vhost::Scene& scene = host.scene();
    vhost::ObjectItem& object = scene.addObject("Tri", "tri.lwo");
    object.mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    object.mesh.polygons = {{{0, 1, 2}, "Front"}, {{0, 2, 3, 1}, "Back"}};
    auto* objects = service<HostObjectInfo>(HOST_OBJECTINFO_NAME);
    EXPECT_STREQ(objects->filename(&object), "tri.lwo");
    EXPECT_EQ(objects->numPolygons(&object), 2);
    HostMeshInfo* mesh = objects->meshInfo(&object, 1);
    ASSERT_NE(mesh, nullptr);
    // Each meshInfo call creates a tracked object, so the live count rises to 1 here and falls
    // back to 0 only after destroy.
    EXPECT_EQ(host.meshes().liveCount(), 1);
    EXPECT_EQ(mesh->numPoints(mesh), 4);
    EXPECT_EQ(mesh->polSize(mesh, 2), 4);
    EXPECT_EQ(mesh->polVertex(mesh, 2, 1), 3u);  // point index 2 is point id 3
    EXPECT_STREQ(mesh->polSurface(mesh, 2), "Back");
    float position[3] = {-1, -1, -1};
    // Point id 4 is the fourth point {0, 0, 1}, so z becomes 1, and the return value 0 marks
    // success.
    EXPECT_EQ(mesh->pntBasePos(mesh, 4, position), 0);
    EXPECT_EQ(position[2], 1.0f);
    // Both the no-polygon sentinel and id 3 (the mesh has only two polygons) give size 0.
    EXPECT_EQ(mesh->polSize(mesh, HOST_NO_POLYGON), 0);
    EXPECT_EQ(mesh->polSize(mesh, 3), 0);
    // Polygon 1 is {0, 1, 2}, with vertex positions 0 to 2, so position 3 and position -1 both
    // fall outside it.
    EXPECT_EQ(mesh->polVertex(mesh, 1, 3), HOST_NO_POINT);
    EXPECT_EQ(mesh->polVertex(mesh, 1, -1), HOST_NO_POINT);
    // There are only four points, so id 5 fails with -1.
    EXPECT_EQ(mesh->pntBasePos(mesh, 5, position), -1);
    // Ids start at 1, so id 0 names no polygon and has no surface.
    EXPECT_EQ(mesh->polSurface(mesh, 0), nullptr);
    mesh->destroy(mesh);
    EXPECT_EQ(host.meshes().liveCount(), 0);
    int notAnItem = 0;
    // An address that is not an object item is refused with null.
    EXPECT_EQ(objects->meshInfo(&notAnItem, 0), nullptr);
}

// Surface lists end with a null entry; a null object name matches every object, and an object
// filename narrows the search to that object.
TEST(SceneServices, SurfaceListsStayValidAndValuesAreTheSurfaces) {
    vhost::Host host;
    host.setScene(vhost::makeDemoScene());
    vhost::ObjectItem& second = host.scene().addObject("Sphere2", "Sphere2.lwo");
    vhost::Surface& twin = host.scene().addSurface(second, "Sphere");
    auto* surfaces = service<HostSurfaceFuncs>(HOST_SURFACEFUNCS_NAME);
    // The demo scene's Sphere and the twin give two entries here; this list is checked again after
    // later calls change the answer.
    const HostSurfaceID* bothSpheres = surfaces->byName("Sphere", nullptr);
    const HostSurfaceID* ground = surfaces->byObject("Ground.lwo");
    const HostSurfaceID* oneSphere = surfaces->byName("Sphere", "Sphere2.lwo");
    ASSERT_NE(bothSpheres, nullptr);
    EXPECT_STREQ(surfaces->name(ground[0]), "Ground");
    EXPECT_EQ(ground[1], nullptr);
    // Restricted to Sphere2.lwo, only the twin matches.
    EXPECT_EQ(oneSphere[0], &twin);
    EXPECT_EQ(oneSphere[1], nullptr);
    // A later call with another answer must not disturb the first list.
    host.scene().addSurface(second, "Sphere");
    // The second surface added to Sphere2 makes three matches, so index 2 is filled.
    const HostSurfaceID* threeSpheres = surfaces->byName("Sphere", nullptr);
    EXPECT_NE(threeSpheres[2], nullptr);
    EXPECT_STREQ(surfaces->name(bothSpheres[0]), "Sphere");
    // The demo scene's own Sphere comes first and the twin second.
    EXPECT_EQ(bothSpheres[1], &twin);
    EXPECT_EQ(bothSpheres[2], nullptr);
    EXPECT_EQ(surfaces->byObject("Nothing.lwo")[0], nullptr);
    // sceneObject answers with the filename of the owning object, not the object's name.
    EXPECT_STREQ(surfaces->sceneObject(&twin), "Sphere2.lwo");
    twin.color[1] = 0.25;
    // The colour channel returns the surface's three-value array, so index 1 is the value written
    // just above.
    EXPECT_EQ(surfaces->getFlt(&twin, HOST_SURF_COLOR)[1], 0.25);
    twin.refractionIndex = 1.33;
    EXPECT_EQ(*surfaces->getFlt(&twin, HOST_SURF_REFRACTION_INDEX), 1.33);
    // An unknown channel name gives null.
    EXPECT_EQ(surfaces->getFlt(&twin, "NoSuchChannel"), nullptr);
    int notASurface = 0;
    EXPECT_EQ(surfaces->name(&notASurface), nullptr);
    // An address that is not a surface is refused by both name and getFlt.
    EXPECT_EQ(surfaces->getFlt(&notASurface, HOST_SURF_COLOR), nullptr);
}

TEST(SceneServices, SceneAndCameraRecordsFollowTheCameraAndRegion) {
    vhost::Host host;
    host.setScene(vhost::makeDemoScene());
    vhost::CameraItem& camera = *host.scene().activeCamera();
    auto* info = service<HostSceneInfo>(HOST_SCENEINFO_NAME);
    EXPECT_EQ(info->frameWidth, 640);
    // The demo frame is 640 wide, and its default region covers the whole frame with inclusive
    // corners 0..639 by 0..479, while the limited-region flag stays clear.
    EXPECT_EQ((std::vector<int>(info->limitedRegion, info->limitedRegion + 4)), (std::vector<int>{0, 0, 639, 479}));
    EXPECT_EQ(info->renderOpts & HOST_ROPT_LIMITEDREGION, 0);
    EXPECT_EQ(info->renderCamera(0.0), &camera);
    // numPolygons counts polygons across every object in the scene.
    EXPECT_EQ(info->numPolygons, host.scene().totalPolygons());
    camera.limitedRegion = true;
    camera.region = {10, 20, 100, 200};
    camera.frameWidth = 320;
    // After the camera changes, the record fetched again under the _2 name shows the new width,
    // the set flag and the new region.
    info = service<HostSceneInfo>(HOST_SCENEINFO_NAME_2);
    EXPECT_EQ(info->frameWidth, 320);
    EXPECT_NE(info->renderOpts & HOST_ROPT_LIMITEDREGION, 0);
    EXPECT_EQ((std::vector<int>(info->limitedRegion, info->limitedRegion + 4)), (std::vector<int>{10, 20, 100, 200}));

    auto* cameras = service<HostCameraInfo>(HOST_CAMERAINFO_NAME);
    int x0, y0, x1, y1;
    // The call returns 1 and writes the corners because the camera's region is limited.
    EXPECT_EQ(cameras->regionLimits(&camera, &x0, &y0, &x1, &y1), 1);
    EXPECT_EQ(x1, 100);
    camera.zoomFactor = 2.0;
    camera.frameWidth = 800;
    camera.frameHeight = 400;
    double horizontal, vertical;
    // Zoom 2 puts the half-height tangent at 1 / 2 = 0.5; the 800 by 400 frame has aspect 2, so
    // the half-width tangent is 2 * 0.5 = 1.
    cameras->fovAngles(&camera, 0.0, &horizontal, &vertical);
    EXPECT_NEAR(vertical, 2.0 * std::atan(0.5), 1e-12);
    EXPECT_NEAR(horizontal, 2.0 * std::atan(1.0), 1e-12);
    camera.zoomFactor = 3.2;  // with the 15 mm aperture, the classic 24 mm lens
    // Focal length is zoom times half the aperture: 3.2 * 15 / 2 = 24.
    EXPECT_NEAR(cameras->focalLength(&camera, 0.0), 24.0, 1e-9);
}

TEST(SceneServices, LightsReportColourTimesIntensity) {
    vhost::Host host;
    host.setScene(vhost::makeDemoScene());
    auto* lights = service<HostLightInfo>(HOST_LIGHTINFO_NAME);
    auto* items = service<HostItemInfo>(HOST_ITEMINFO_NAME);
    // In the demo scene the first light is the distant sun and the next is the point fill light.
    HostItemID sun = items->first(HOST_ITEM_LIGHT, nullptr);
    HostItemID fill = items->next(sun);
    EXPECT_EQ(lights->type(sun), HOST_LIGHT_DISTANT);
    EXPECT_EQ(lights->type(fill), HOST_LIGHT_POINT);
    double color[3];
    lights->color(fill, 0.0, color);
    EXPECT_DOUBLE_EQ(color[2], 0.5);  // 1.0 * intensity 0.5
    EXPECT_EQ(lights->shadowType(fill), 0);
    // The demo ambient colour times its intensity gives 0.05 in the first channel.
    lights->ambient(0.0, color);
    EXPECT_DOUBLE_EQ(color[0], 0.05);
    // The ambient colour and intensity also come apart; ambient stays their product.
    host.scene().ambientColor = {0.5, 0.25, 1.0};
    host.scene().ambientIntensity = 0.4;
    lights->ambientColor(0.0, color);
    EXPECT_EQ((std::vector<double>{color[0], color[1], color[2]}), (std::vector<double>{0.5, 0.25, 1.0}));
    EXPECT_DOUBLE_EQ(lights->ambientIntensity(0.0), 0.4);
    lights->ambient(0.0, color);
    // Second channel: 0.25 * 0.4 = 0.1.
    EXPECT_DOUBLE_EQ(color[1], 0.1);
    // A null output buffer is accepted.
    lights->ambientColor(0.0, nullptr);
    // Asking for the light type of a camera gives -1.
    EXPECT_EQ(lights->type(items->first(HOST_ITEM_CAMERA, nullptr)), -1);

    // A light leaves out exactly the objects it names.
    HostItemID ground = items->first(HOST_ITEM_OBJECT, nullptr);
    // In demo order the ground comes first and the ball second.
    HostItemID ball = items->next(ground);
    auto* fillLight = static_cast<vhost::LightItem*>(host.scene().findItem(fill));
    // Exclusions are stored as object names; an empty string stands in when the item table has no
    // name function.
    fillLight->excludedObjects = {items->name ? std::string(items->name(ball)) : std::string()};
    EXPECT_EQ(lights->excludes(fill, ball), 1);
    EXPECT_EQ(lights->excludes(fill, ground), 0);
    EXPECT_EQ(lights->excludes(sun, ball), 0);
    EXPECT_EQ(lights->excludes(ball, ball), 0) << "not a light";
}

// A 3 by 2 RGBA pixmap is written as PNG, then read back through the image list, which keeps alpha
// and answers black for pixels outside the image.
TEST(SceneServices, PixmapsSaveAsPngThatTheImageListLoadsBack) {
    vhost::Host host;
    auto* util = service<HostImageUtil>(HOST_IMAGEUTIL_NAME);
    auto* list = service<HostImageList>(HOST_IMAGELIST_NAME);
    HostPixmapID map = util->create(3, 2, HOST_PIXEL_RGBA32);
    ASSERT_NE(map, nullptr);
    const uint8_t red[4] = {255, 0, 0, 128}, blue[4] = {0, 0, 255, 255};
    util->setPixel(map, 0, 0, red);
    util->setPixel(map, 2, 1, blue);
    util->setPixel(map, 3, 0, blue);  // outside: ignored
    const std::string path = testing::TempDir() + "vhost_pixmap.png";
    ASSERT_EQ(util->save(map, "PNG", path.c_str()), 0);
    // PNG is accepted, while EXR gives -1.
    EXPECT_EQ(util->save(map, "EXR", path.c_str()), -1);
    util->destroy(map);
    // Destroying the pixmap releases its tracked entry.
    EXPECT_EQ(host.pixmaps().liveCount(), 0);

    HostImageID image = list->load(path.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(list->first(), image);
    // The image list names a loaded image by its file's base name.
    EXPECT_STREQ(list->name(image), "vhost_pixmap.png");
    int width, height;
    list->size(image, &width, &height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    // Alpha survives the round trip; the red pixel's alpha of 128 shows it.
    EXPECT_TRUE(list->hasAlpha(image));
    uint8_t rgb[3];
    list->RGB(image, 0, 0, rgb);
    EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(list->alpha(image, 0, 0), 128);
    list->RGB(image, 2, 1, rgb);
    EXPECT_EQ(rgb[2], 255);
    list->RGB(image, 9, 9, rgb);
    // A pixel outside the 3 by 2 image reads as black.
    EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{0, 0, 0}));
    // Clearing the only image leaves the list empty.
    list->clear(image);
    EXPECT_EQ(list->first(), nullptr);
    std::remove(path.c_str());
}

TEST(SceneServices, UnreadableImagesGiveNullAndANotice) {
    vhost::Host host;
    auto* list = service<HostImageList>(HOST_IMAGELIST_NAME);
    const std::string notPng = testing::TempDir() + "vhost_not_an_image.png";
    std::ofstream(notPng) << "plain text";
    const std::string cases[] = {notPng, testing::TempDir() + "vhost_missing.png"};
    // A file holding plain text and a path that does not exist both load as null, and each leaves
    // one host notice.
    for (const std::string& path : cases) EXPECT_EQ(list->load(path.c_str()), nullptr) << path;
    // A null path also gives null, but it adds no notice, so only two are logged.
    EXPECT_EQ(list->load(nullptr), nullptr);
    const auto notices = host.messages().hostNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("unsupported image format"), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("cannot open"), std::string::npos) << notices[1];
    std::remove(notPng.c_str());
}

}  // namespace

TEST(SceneServices, DirectoryInfoFollowsTheContentFolder) {
    vhost::Host host;
    auto* directories = service<HostDirectoryFuncs>(HOST_DIRECTORY_NAME);
    ASSERT_NE(directories, nullptr);
    // The Content folder exists before any is set, while an unknown kind and a null kind give
    // null.
    ASSERT_NE(directories->directory("Content"), nullptr);
    EXPECT_EQ(directories->directory("NoSuchKind"), nullptr);
    EXPECT_EQ(directories->directory(nullptr), nullptr);
    const std::string content = testing::TempDir() + "vhost_content";
    std::filesystem::create_directories(content + "/Images");
    host.directories().setContent(content);
    EXPECT_EQ(std::string(directories->directory("Content")), content);
    // The Images folder resolves to the Images subfolder of the content folder that was set.
    EXPECT_EQ(std::string(directories->directory("Images")), content + "/Images");
}
