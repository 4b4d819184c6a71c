// Module loading: refusal of files that are not modules and of bad descriptors, server listing,
// activation, and start-up / shut-down around a module's life.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/host.h"
#include "tests/host/test_module.h"

namespace {

// Returns the ModuleError text, or an empty string when loading succeeds. Any other exception type
// propagates out.
std::string messageOfLoading(const std::string& path) {
    try {
        vhost::Module::load(path);
    } catch (const vhost::ModuleError& error) {
        return error.what();
    }
    return "";
}

TEST(ModuleLoader, RefusesFilesThatAreNotModulesNamingPathAndReason) {
    const std::string textFile = testing::TempDir() + "vhost_not_a_module.txt";
    // The temporary stream is flushed and closed at the end of the statement, so the file exists
    // before it is loaded.
    std::ofstream(textFile) << "just some text\n";
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {textFile, "cannot load module"},
        {"/usr/lib/x86_64-linux-gnu/libm.so.6", "no symbol _mod_descrip"},
        {testing::TempDir() + "does_not_exist.so", "cannot load module"},
    };
    // Each message must carry both the path and the reason. The maths library is a real shared
    // object that loads but lacks the descriptor symbol, unlike the text file and the absent path,
    // which fail to load at all.
    for (const Case& c : cases) {
        const std::string message = messageOfLoading(c.path);
        EXPECT_NE(message.find(c.path), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    std::remove(textFile.c_str());
}

// Counts startup calls within one case; it is reset to 0 before each case.
int startupCalls = 0;
void* refusingStartup() {
    ++startupCalls;
    return nullptr;
}
void* acceptingStartup() {
    ++startupCalls;
    // Static, so the returned pointer stays valid after return; a non-null result is what marks
    // the start as accepted.
    static int data;
    return &data;
}
// Installed as the shut-down in every case. None of them yields a started module, so any call
// means a refused module was shut down.
void noShutdown(void*) { ADD_FAILURE() << "shut-down of a module that never started"; }
int activateNothing(int, HostGlobalFunc, void*, void*) { return HOST_AFUNC_OK; }

TEST(ModuleLoader, RefusesBadDescriptorsBeforeOrAtStartup) {
    // Each table ends with a value-initialised record {}.
    HostServerRecord goodTable[] = {{HOST_CLASS_SHADER_HANDLER, "S", activateNothing, nullptr}, {}};
    HostServerRecord namelessTable[] = {{HOST_CLASS_SHADER_HANDLER, nullptr, activateNothing, nullptr}, {}};
    const HostModuleDescriptor good = {HOST_MODULE_SYNC, HOST_MODULE_SYSTEM_VERSION, HOST_MODULE_MACHINE,
                                       acceptingStartup, noShutdown, goodTable};
    struct Case {
        const char* what;
        HostModuleDescriptor descriptor;
        const char* reason;
        int startupsExpected;
    } cases[] = {
        {"sync", {0x12345678u, good.systemVersion, good.machine, good.startup, good.shutdown, goodTable},
         "sync word 0x12345678", 0},
        {"version", {good.sync, 2u, good.machine, good.startup, good.shutdown, goodTable}, "interface generation 2", 0},
        {"machine", {good.sync, good.systemVersion, 0x200u, good.startup, good.shutdown, goodTable}, "machine", 0},
        {"no table", {good.sync, good.systemVersion, good.machine, good.startup, good.shutdown, nullptr},
         "no server table", 0},
        {"nameless", {good.sync, good.systemVersion, good.machine, good.startup, good.shutdown, namelessTable},
         "server record 0", 0},
        {"startup", {good.sync, good.systemVersion, good.machine, refusingStartup, good.shutdown, goodTable},
         "refused to start", 1},
    };
    // Only the last case reaches startup. The sync word, interface generation, machine and table
    // checks refuse before it, so their expected count is 0.
    for (const Case& c : cases) {
        startupCalls = 0;
        std::string message;
        try {
            // The path given here is what each message must name.
            vhost::Module::fromDescriptor(&c.descriptor, "case.so");
        } catch (const vhost::ModuleError& error) {
            message = error.what();
        }
        EXPECT_NE(message.find("case.so"), std::string::npos) << c.what << ": " << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(startupCalls, c.startupsExpected) << c.what;
    }
}

TEST(ModuleLoader, ListsServersInTableOrderAndShutsDownWithServerData) {
    // Clears the shared record of the linked test module so every count starts from zero.
    testmodule::reset();
    {
        // Scoped to the inner block, so the host's destruction at the closing brace, with its
        // instances and the module's shut-down, happens before the checks after it.
        vhost::Host host;
        vhost::Module& module = host.addLinkedModule(testmodule::descriptor(), "test");
        EXPECT_EQ(testmodule::record().startups, 1);
        const auto servers = module.servers();
        // Servers come back in table order, five of them.
        ASSERT_EQ(servers.size(), 5u);
        EXPECT_EQ(servers[0].className, HOST_CLASS_SHADER_HANDLER);
        EXPECT_EQ(servers[0].name, testmodule::kShader);
        EXPECT_EQ(servers[1].className, HOST_CLASS_PIXELFILTER_HANDLER);
        EXPECT_EQ(servers[2].className, HOST_CLASS_IMAGEFILTER_HANDLER);
        EXPECT_EQ(servers[4].name, testmodule::kCreateFails);
        EXPECT_EQ(testmodule::record().shutdowns, 0);
        host.createInstance(module, HOST_CLASS_PIXELFILTER_HANDLER, testmodule::kPixel, nullptr);
        // Creating one instance activates the server exactly once, with HOST_ACTIVATE_VERSION.
        EXPECT_EQ(testmodule::record().activationVersions, std::vector<int>{HOST_ACTIVATE_VERSION});
        // The host is still alive, so no shut-down has run and no data has been passed to one.
        EXPECT_EQ(testmodule::record().shutdownData, nullptr);
        ASSERT_NE(module.serverData(), nullptr);
    }
    // Exactly one shut-down ran, and it received the module's non-null server data.
    EXPECT_EQ(testmodule::record().shutdowns, 1);
    EXPECT_NE(testmodule::record().shutdownData, nullptr);
    // Instances go before the module shuts down.
    EXPECT_EQ(testmodule::record().calls.back(), std::string("destroy ") + testmodule::kPixel);
}

TEST(ModuleLoader, ReportsActivationAndCreateFailures) {
    testmodule::reset();
    vhost::Host host;
    vhost::Module& module = host.addLinkedModule(testmodule::descriptor(), "test");
    struct Case {
        const char* className;
        const char* server;
        const char* reason;
    } cases[] = {
        {HOST_CLASS_SHADER_HANDLER, testmodule::kRefuses, "refused by the server (4)"},
        {HOST_CLASS_SHADER_HANDLER, testmodule::kCreateFails, "no surface for this test"},
        {HOST_CLASS_SHADER_HANDLER, "Test::Absent", "has no server"},
        {HOST_CLASS_SHADER_INTERFACE, testmodule::kShader, "not a handler class"},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            host.createInstance(module, c.className, c.server, nullptr);
        } catch (const vhost::ModuleError& error) {
            message = error.what();
        }
        // Each failure message carries its reason: a refusal code, the server's own error text, an
        // unknown server name, or a class that is not a handler.
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.server << ": " << message;
    }
    // Failed creations leave no instance behind.
    EXPECT_TRUE(host.instances().empty());
}

}  // namespace
