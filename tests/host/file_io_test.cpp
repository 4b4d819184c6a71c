// "File IO": block states on files round-trip in both encodings; a save is written whole on
// close or not at all (an existing file stays as it was); files that cannot be read, written or
// parsed give null or -1 with a notice; "Instance Update" is the function itself and is recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/host.h"
#include "hostapi/hostapi.h"

namespace {

constexpr HostBlockIdent kBlocks[] = {{HOST_ID4('D', 'A', 'T', 'A'), "Data"}, {0, nullptr}};

// Looked up afresh on each call; the tests call it only after constructing a vhost::Host, and the
// returned table supplies openSave, closeSave, openLoad and closeLoad.
HostFileIOFuncs* fileIO() {
    return static_cast<HostFileIOFuncs*>(vhost::Host::globalLookup(HOST_FILEIO_NAME, HOST_GLOBAL_TRANSIENT));
}

// Any folder left by an earlier run is removed before it is recreated, so entriesIn counts only
// files made by this run; the name keeps each test in its own folder.
std::string makeFolder(const std::string& name) {
    const std::string folder = testing::TempDir() + "file_io_" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string, because
// the stream yields no characters.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Counts only regular files directly in the folder, so a temporary file left beside a save raises
// the count.
size_t entriesIn(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// Writes one Data block holding two 32-bit integers, one float and a string with embedded quotes;
// with closeBlock false the block stays open, which closeSave must treat as a failed save.
void writeData(const HostSaveState* state, bool closeBlock = true) {
    const int32_t numbers[] = {7, -3};
    const float real = 0.1f;
    state->beginBlock(state->writeData, &kBlocks[0], 1);
    state->writeI4(state->writeData, numbers, 2);
    state->writeFP(state->writeData, &real, 1);
    // The string is 8 characters (tone, a space, a quote, A and a quote), which is the count
    // readStr must return; the quotes also test escaping in the text encoding.
    state->writeStr(state->writeData, "tone \"A\"");
    if (closeBlock) state->endBlock(state->writeData);
}

TEST(FileIO, BothEncodingsRoundTripThroughFiles) {
    const std::string folder = makeFolder("roundtrip");
    vhost::Host host;
    // One pass per encoding; the mode number goes into the file name, so the two saves land in
    // separate files and entriesIn expects exactly 2.
    for (int mode : {HOST_IO_OBJECT, HOST_IO_SCENE}) {
        SCOPED_TRACE(mode);
        const std::string path = folder + "/settings" + std::to_string(mode);
        HostSaveState* save = fileIO()->openSave(path.c_str(), mode);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->ioMode, mode);
        writeData(save);
        // Until closeSave the final path must not exist, because the data is first kept in a
        // temporary file.
        EXPECT_FALSE(std::filesystem::exists(path)) << "written only on close";
        ASSERT_EQ(fileIO()->closeSave(save), 0);
        // Only the scene encoding is searched as text; the object encoding is binary.
        if (mode == HOST_IO_SCENE) {
            EXPECT_NE(readFile(path).find("Str \"tone \\\"A\\\"\""), std::string::npos);
        }

        HostLoadState* load = fileIO()->openLoad(path.c_str(), mode);
        ASSERT_NE(load, nullptr);
        // findBlock returns the id of the list entry it matched, so getting kBlocks[0].id shows
        // the Data block was found.
        ASSERT_EQ(load->findBlock(load->readData, kBlocks), kBlocks[0].id);
        int32_t numbers[2] = {};
        float real = 0;
        char text[32] = {};
        EXPECT_EQ(load->readI4(load->readData, numbers, 2), 2);
        EXPECT_EQ(load->readFP(load->readData, &real, 1), 1);
        EXPECT_EQ(load->readStr(load->readData, text, sizeof text), 8);
        EXPECT_EQ(numbers[1], -3);
        // Exact equality holds only if neither encoding rounds the float on its way to the file
        // and back.
        EXPECT_EQ(real, 0.1f);
        EXPECT_STREQ(text, "tone \"A\"");
        fileIO()->closeLoad(load);
    }
    // A count of 0 shows each open state was matched by a close.
    EXPECT_EQ(host.fileIO().openCount(), 0);
    EXPECT_EQ(entriesIn(folder), 2u) << "no temporary files are left";
    EXPECT_TRUE(host.messages().hostNotices().empty());
}

TEST(FileIO, AFailedSaveLeavesTheOldFileAndBadFilesGiveNullWithANotice) {
    const std::string folder = makeFolder("failures");
    vhost::Host host;
    const std::string path = folder + "/kept.ET";
    // An existing file whose content a failed save must leave as it is.
    std::ofstream(path) << "old";

    // Blocks left open: nothing is written.
    HostSaveState* open = fileIO()->openSave(path.c_str(), HOST_IO_OBJECT);
    ASSERT_NE(open, nullptr);
    writeData(open, false);
    // closeSave refuses with -1 while a block is open; the file keeps "old" and no temporary file
    // remains, so the folder still holds one entry.
    EXPECT_EQ(fileIO()->closeSave(open), -1);
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(entriesIn(folder), 1u);

    // Saves that cannot start, and loads of files that are not there or not text blocks.
    std::ofstream(folder + "/garbage.txt") << "{ Data 'DATA'\n  Q9 1\n}\n";
    // Three saves that cannot start (a folder that does not exist, a path that is a folder, mode
    // 7) and four loads (an absent file, a folder, a text file with a value tag Q9, mode -1).
    const struct {
        std::string path;
        int mode;
        bool save;
    } cases[] = {
        {folder + "/no/such/folder/x.ET", HOST_IO_OBJECT, true},
        {folder, HOST_IO_OBJECT, true},
        {path, 7, true},
        {folder + "/absent.ET", HOST_IO_OBJECT, false},
        {folder, HOST_IO_SCENE, false},
        {folder + "/garbage.txt", HOST_IO_SCENE, false},
        {path, -1, false},
    };
    // Starts from the current notice count, so each failing case must add exactly one notice; the
    // prefix increment below both checks and advances it.
    size_t notices = host.messages().hostNotices().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
        if (c.save) {
            EXPECT_EQ(fileIO()->openSave(c.path.c_str(), c.mode), nullptr);
        } else {
            EXPECT_EQ(fileIO()->openLoad(c.path.c_str(), c.mode), nullptr);
        }
        EXPECT_EQ(host.messages().hostNotices().size(), ++notices);
    }
    // Null paths are outside the counted loop, so whether they add a notice is not checked.
    EXPECT_EQ(fileIO()->openLoad(nullptr, HOST_IO_OBJECT), nullptr);
    EXPECT_EQ(fileIO()->openSave(nullptr, HOST_IO_OBJECT), nullptr);
    int notAState = 0;
    // Pointers that openSave and openLoad never returned: closeSave gives -1, closeLoad must
    // simply return, and the open count stays 0.
    EXPECT_EQ(fileIO()->closeSave(reinterpret_cast<HostSaveState*>(&notAState)), -1);
    fileIO()->closeLoad(reinterpret_cast<HostLoadState*>(&notAState));
    EXPECT_EQ(host.fileIO().openCount(), 0);

    // A binary file read as binary but cut inside its block: the reads fail, nothing breaks.
    const std::string cut = folder + "/cut.ET";
    // The length is passed so that the embedded zero bytes are kept; a string built from the
    // literal alone would stop at the first zero.
    std::ofstream(cut, std::ios::binary) << std::string("DATA\0\0\0\x40\0\0", 10);
    HostLoadState* load = fileIO()->openLoad(cut.c_str(), HOST_IO_OBJECT);
    ASSERT_NE(load, nullptr);
    // openLoad accepts the cut file, but findBlock gives 0 because the block cannot be read.
    EXPECT_EQ(load->findBlock(load->readData, kBlocks), 0u);
    fileIO()->closeLoad(load);
}

TEST(FileIO, SavesNeverClosedLeaveNoTemporaryFiles) {
    const std::string folder = makeFolder("abandoned");
    {
        // The Host lives only in this scope; the save is never closed.
        vhost::Host host;
        ASSERT_NE(fileIO()->openSave((folder + "/a.ET").c_str(), HOST_IO_OBJECT), nullptr);
        EXPECT_EQ(entriesIn(folder), 1u);  // the temporary file, made at open
        EXPECT_EQ(host.fileIO().openCount(), 1);
    }
    // After the Host is destroyed the temporary file made at open is gone, and no file was created
    // at the final path.
    EXPECT_EQ(entriesIn(folder), 0u);
}

TEST(InstanceUpdate, TheServiceIsTheFunctionAndEachCallIsRecorded) {
    vhost::Host host;
    void* service = vhost::Host::globalLookup(HOST_INSTUPDATE_NAME, HOST_GLOBAL_TRANSIENT);
    ASSERT_NE(service, nullptr);
    // The looked-up pointer is the update function itself, called directly, not a table of
    // functions like the file IO service.
    auto update = reinterpret_cast<HostInstUpdateFunc>(service);
    int first = 0, second = 0;
    update(HOST_CLASS_SHADER_HANDLER, &first);
    update(HOST_CLASS_IMAGEFILTER_HANDLER, &second);
    // Null class and instance are still recorded; the class name is then stored empty.
    update(nullptr, nullptr);
    const std::vector<vhost::InstanceUpdate> updates = host.instanceUpdates().entries();
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].className, HOST_CLASS_SHADER_HANDLER);
    EXPECT_EQ(updates[0].instance, &first);
    EXPECT_EQ(updates[1].instance, &second);
    EXPECT_EQ(updates[2].className, "");
    // After removeService the same lookup gives null.
    host.removeService(HOST_INSTUPDATE_NAME);
    EXPECT_EQ(vhost::Host::globalLookup(HOST_INSTUPDATE_NAME, HOST_GLOBAL_TRANSIENT), nullptr);
}

}  // namespace
