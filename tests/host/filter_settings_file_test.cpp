// Which image filter a .TT2 settings file is for, with the linked test module standing in for a
// module with another image filter: an index holding another server is refused by name, and
// without an index a scene with no Veltor::ZazoDezive has no filter to take.
#include <gtest/gtest.h>

#include <string>

#include "host/scene/filter_settings_file.h"
#include "host/host.h"
#include "tests/host/test_module.h"

namespace {

TEST(FilterSettingsFile, AnotherServerIsNotTakenForTheOutlineFilter) {
    testmodule::reset();
    vhost::Host host;
    const vhost::Module& module = host.addLinkedModule(testmodule::descriptor(), "test module");
    host.addImageFilter(module, testmodule::kImage);
    int chosen = -1;
    std::string error;
    EXPECT_EQ(vhost::settingsFilter(host, 0, chosen, error), nullptr);
    EXPECT_EQ(error, "imageFilters[0] is Test::Image, not Veltor::ZazoDezive (.TT2 files hold its settings only)");
    EXPECT_EQ(vhost::settingsFilter(host, -1, chosen, error), nullptr);
    EXPECT_EQ(error, "the scene has no Veltor::ZazoDezive image filter");
    EXPECT_EQ(chosen, -1);
}

}  // namespace
