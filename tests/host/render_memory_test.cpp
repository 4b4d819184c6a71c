// Render-time memory: zero-filled named blocks, lookup and enumeration, refusals, and the
// discard at the end of a render.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "hostapi/hostapi.h"

namespace {

// Fetches the render-memory function table through the host's global lookup as a transient global.
// Each test creates a Host before calling it.
HostMemoryFuncs* memory() {
    return static_cast<HostMemoryFuncs*>(vhost::Host::globalLookup(HOST_RENDERMEMORY_NAME, HOST_GLOBAL_TRANSIENT));
}

TEST(RenderMemory, BlocksAreZeroFilledFoundAndEnumeratedInOrder) {
    vhost::Host host;
    auto* first = static_cast<unsigned char*>(memory()->create("Qmx_Veltor_RenderBuffer", 4096));
    ASSERT_NE(first, nullptr);
    for (int index = 0; index < 4096; ++index) ASSERT_EQ(first[index], 0) << index;
    std::memset(first, 0xAB, 4096);  // the whole size is writable
    HostMemChunk second = memory()->create("second", 1);
    EXPECT_EQ(memory()->find("Qmx_Veltor_RenderBuffer"), first);
    EXPECT_EQ(memory()->find("second"), second);
    EXPECT_EQ(memory()->find("absent"), nullptr);
    std::vector<std::string> names;
    // first and next walk the blocks in creation order, as the expected name list shows.
    for (HostMemChunk chunk = memory()->first(); chunk; chunk = memory()->next(chunk)) names.push_back(memory()->ID(chunk));
    EXPECT_EQ(names, (std::vector<std::string>{"Qmx_Veltor_RenderBuffer", "second"}));
    EXPECT_EQ(memory()->size(first), 4096);
    EXPECT_EQ(memory()->size(second), 1);
    int notABlock = 0;
    // A pointer that create never returned gets size 0, a null ID and a null next.
    EXPECT_EQ(memory()->size(&notABlock), 0);
    EXPECT_EQ(memory()->ID(&notABlock), nullptr);
    EXPECT_EQ(memory()->next(&notABlock), nullptr);
}

TEST(RenderMemory, RefusesBadRequests) {
    vhost::Host host;
    ASSERT_NE(memory()->create("taken", 8), nullptr);
    struct Case {
        const char* name;
        int size;
    } cases[] = {{"taken", 8}, {"", 8}, {nullptr, 8}, {"zero", 0}, {"negative", -5}};
    for (const Case& c : cases) EXPECT_EQ(memory()->create(c.name, c.size), nullptr) << (c.name ? c.name : "null");
    // After all the refusals only the first "taken" block exists.
    EXPECT_EQ(host.renderMemory().blockCount(), 1);
}

TEST(RenderMemory, EndOfRenderDiscardsEveryBlock) {
    vhost::Host host;
    memory()->create("a", 16);
    memory()->create("b", 16);
    host.endRender();
    // endRender leaves no block to enumerate or find.
    EXPECT_EQ(memory()->first(), nullptr);
    EXPECT_EQ(memory()->find("a"), nullptr);
    auto* fresh = static_cast<unsigned char*>(memory()->create("a", 16));  // the name is free again
    ASSERT_NE(fresh, nullptr);
    // The recreated block is zero-filled again, like any new block.
    EXPECT_EQ(fresh[15], 0);
}

}  // namespace
