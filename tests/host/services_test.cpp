// The service registry seen through the module's lookup function: every name, switch-off,
// the one-current-host rule, messages, product and time records, and the scripted requesters.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "host/host.h"
#include "hostapi/hostapi.h"

namespace {

// Every service name the tests expect the host to register; versioned names are listed separately
// because each must resolve, and be switched off, on its own.
const char* const kAllNames[] = {
    HOST_ITEMINFO_NAME,     HOST_OBJECTINFO_NAME,  HOST_OBJECTINFO_NAME_4, HOST_OBJECTINFO_NAME_3,
    HOST_SCENEINFO_NAME,    HOST_SCENEINFO_NAME_3, HOST_SCENEINFO_NAME_2,  HOST_CAMERAINFO_NAME,
    HOST_LIGHTINFO_NAME,    HOST_SURFACEFUNCS_NAME, HOST_SURFACEFUNCS_NAME_2, HOST_MESSAGES_NAME,
    HOST_MTUTIL_NAME,       HOST_RENDERMEMORY_NAME, HOST_SCENEEDITOR_NAME, HOST_PRODUCTINFO_NAME,
    HOST_TIMEINFO_NAME,     HOST_IMAGELIST_NAME,   HOST_IMAGELIST_NAME_3,  HOST_IMAGEUTIL_NAME,
    HOST_FILEREQUEST_NAME,  HOST_COLORPICKER_NAME, HOST_DIRECTORY_NAME,    HOST_TEXTUREFUNCS_NAME,
    HOST_TEXTUREFUNCS_NAME_1,
    HOST_PRESETSHELF_NAME,  HOST_FILEIO_NAME,      HOST_INSTUPDATE_NAME,
};

template <typename Table>
Table* service(const char* name) {
    return static_cast<Table*>(vhost::Host::globalLookup(name, HOST_GLOBAL_TRANSIENT));
}

// Removing one service hides only that name, and restoring it brings it back.
TEST(Services, EveryNameResolvesAndSwitchesOffAlone) {
    vhost::Host host;
    for (const char* name : kAllNames) EXPECT_NE(service<void>(name), nullptr) << name;
    for (const char* name : kAllNames) {
        host.removeService(name);
        EXPECT_EQ(service<void>(name), nullptr) << name;
        for (const char* other : kAllNames)
            if (std::strcmp(other, name) != 0) {
                EXPECT_NE(service<void>(other), nullptr) << other << " with " << name << " off";
            }
        host.restoreService(name);
        EXPECT_NE(service<void>(name), nullptr) << name;
    }
    EXPECT_EQ(service<void>("No Such Service"), nullptr);
    // Unknown names and a null name both give null.
    EXPECT_EQ(service<void>(nullptr), nullptr);
    // The _3 object-info name resolves to the same table as the plain name.
    EXPECT_EQ(service<void>(HOST_OBJECTINFO_NAME_3), service<void>(HOST_OBJECTINFO_NAME));
}

TEST(Services, OnlyOneHostAtATimeAndNoServicesWithoutOne) {
    {
        vhost::Host host;
        EXPECT_EQ(vhost::Host::current(), &host);
        // A second host cannot be made while one exists; the constructor throws and leaves the
        // current host unchanged.
        EXPECT_THROW(vhost::Host second, std::logic_error);
        EXPECT_EQ(vhost::Host::current(), &host);
    }
    EXPECT_EQ(vhost::Host::current(), nullptr);
    // With no host current, lookups give null.
    EXPECT_EQ(service<void>(HOST_ITEMINFO_NAME), nullptr);
    vhost::Host again;  // the slot is free again
    EXPECT_NE(service<void>(HOST_ITEMINFO_NAME), nullptr);
}

// Threads remember where they found a name; what they remember must follow the name's text and
// the host that is current, not the address the name was passed at.
TEST(Services, RememberedLookupsFollowTheNameAndTheHost) {
    char name[64];
    {
        vhost::Host first;
        std::strcpy(name, HOST_SCENEINFO_NAME);
        EXPECT_NE(service<void>(name), nullptr);
        std::strcpy(name, "No Such Service");
        EXPECT_EQ(service<void>(name), nullptr);
        std::strcpy(name, HOST_ITEMINFO_NAME);
        // The same buffer, now holding different text, must resolve to the table for its new text.
        EXPECT_EQ(service<void>(name), service<void>(HOST_ITEMINFO_NAME));
    }
    vhost::Host second;
    second.removeService(HOST_ITEMINFO_NAME);
    // The buffer resolved under the first host must not answer with a table from the host that is
    // gone.
    EXPECT_EQ(service<void>(name), nullptr);
    second.restoreService(HOST_ITEMINFO_NAME);
    EXPECT_NE(service<void>(name), nullptr);
}

TEST(Services, MessagesAreLoggedInOrderAndQuestionsTakeScriptedAnswers) {
    vhost::Host host;
    auto* messages = service<HostMessageFuncs>(HOST_MESSAGES_NAME);
    messages->error("Pixelfilter is not set.", "Antialias is disabled.");
    messages->info("only one line", nullptr);
    // With no scripted answer queued, questions answer 0.
    EXPECT_EQ(messages->yesNo("Q", "unscripted", nullptr), 0);
    EXPECT_EQ(messages->yesNoCancel("Q", "unscripted", nullptr), 0);
    host.messages().queueAnswer(2);
    host.messages().queueAnswer(1);
    // Answers are used in the order queued: 2 goes to yesNoCancel, 1 to yesNo, and the last 2 to
    // okCancel, which gives 0.
    host.messages().queueAnswer(2);  // not an answer okCancel can give
    EXPECT_EQ(messages->yesNoCancel("Q", "scripted", nullptr), 2);
    EXPECT_EQ(messages->yesNo("Q", "scripted", nullptr), 1);
    EXPECT_EQ(messages->okCancel("Q", "scripted", nullptr), 0);
    const auto log = host.messages().entries();
    // The log holds seven entries: error, info, two unscripted questions and three scripted ones;
    // entry 4 is the scripted yesNoCancel.
    ASSERT_EQ(log.size(), 7u);
    // A formatted entry is the kind, then the first line, then " / " and the second line; a null
    // second line is left out.
    EXPECT_EQ(vhost::formatMessage(log[0]), "error: Pixelfilter is not set. / Antialias is disabled.");
    EXPECT_EQ(vhost::formatMessage(log[1]), "info: only one line");
    EXPECT_EQ(log[4].kind, vhost::MessageKind::YesNoCancel);
    EXPECT_EQ(log[4].answer, 2);
}

TEST(Services, ProductVersionWordAndTimeFollowTheHost) {
    vhost::Host host;
    auto* product = service<HostProductInfo>(HOST_PRODUCTINFO_NAME);
    EXPECT_EQ(HOST_PRODUCT_MAJOR(product->versionWord), 9u);
    EXPECT_EQ(HOST_PRODUCT_MINOR(product->versionWord), 6u);
    host.product().setVersion(11, 2, 1234);
    // The record fetched before setVersion already shows the new version.
    EXPECT_EQ(HOST_PRODUCT_MAJOR(product->versionWord), 11u);
    EXPECT_EQ(HOST_PRODUCT_MINOR(product->versionWord), 2u);
    EXPECT_EQ(HOST_PRODUCT_BUILD(product->versionWord), 1234u);

    host.scene().render.framesPerSecond = 24.0;
    host.setFrame(36);
    auto* time = service<HostTimeInfo>(HOST_TIMEINFO_NAME);
    EXPECT_EQ(time->frame, 36);
    // Frame 36 at 24 frames per second is 36 / 24 = 1.5 seconds.
    EXPECT_DOUBLE_EQ(time->time, 1.5);
}

TEST(Services, FileRequestsAreCancelledUnlessScriptedAndNeverCut) {
    vhost::Host host;
    auto* files = service<HostFileRequestFuncs>(HOST_FILEREQUEST_NAME);
    char path[64] = "", base[64] = "", full[64] = "";
    HostFileRequest request{HOST_FREQ_LOAD, -7, "Inport", "Settings", path, base, full, 64};
    // With no path queued, the requester returns 0, and the buffers stay as they are.
    EXPECT_EQ(files->request(&request), 0);
    host.requesters().queueFilePath("/data/look/outline.TT2");
    EXPECT_EQ(files->request(&request), 1);
    EXPECT_STREQ(full, "/data/look/outline.TT2");
    EXPECT_STREQ(path, "/data/look");
    // A scripted path is split into its folder, without the trailing slash, and its base name.
    EXPECT_STREQ(base, "outline.TT2");
    host.requesters().queueFilePath("/a/path/much/longer/than/the/eight/bytes/given.TT2");
    request.bufLen = 8;
    // A path longer than the 8-byte buffers fails with -1 instead of being cut short.
    EXPECT_EQ(files->request(&request), -1);
    EXPECT_EQ(files->request(nullptr), -1);
    // The null request records no title, so three titles remain.
    EXPECT_EQ(host.requesters().fileRequestTitles(), (std::vector<std::string>{"Inport", "Inport", "Inport"}));

    auto* colors = service<HostColorPickerFuncs>(HOST_COLORPICKER_NAME);
    HostColorPick pick{"Pen", 0.1f, 0.2f, 0.3f, nullptr, nullptr, -7};
    // An unscripted pick returns 0 and keeps the starting colour; a queued colour returns 1 and
    // overwrites it.
    EXPECT_EQ(colors->pick(&pick), 0);
    EXPECT_FLOAT_EQ(pick.red, 0.1f);
    host.requesters().queueColor(1.0f, 0.5f, 0.25f);
    EXPECT_EQ(colors->pick(&pick), 1);
    EXPECT_FLOAT_EQ(pick.green, 0.5f);
}

}  // namespace
