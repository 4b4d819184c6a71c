// Image references inside block states: written by saveRef and read by loadRef in both
// encodings; found by name, then by file, then loaded from the file (relative paths from the
// scene's folder); a missing file gives null and one notice however often it is named; "no
// image" and every cut of the data give null without harm.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/scene/block_io_binary.h"
#include "host/scene/block_io_text.h"
#include "host/host.h"
#include "host/scene/image_codec.h"
#include "hostapi/hostapi.h"

namespace {

constexpr HostBlockIdent kImages[] = {{HOST_ID4('I', 'M', 'G', 'S'), "Images"}, {0, nullptr}};

HostImageList* imageList() {
    return static_cast<HostImageList*>(vhost::Host::globalLookup(HOST_IMAGELIST_NAME, HOST_GLOBAL_TRANSIENT));
}

// A folder under the test temp dir with a 2 x 1 PNG "red.png".
std::string makeFolder(const std::string& name) {
    const std::string folder = testing::TempDir() + "image_refs_" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    vhost::DecodedImage image;
    image.width = 2;
    image.height = 1;
    image.pixels = {255, 0, 0, 200, 0, 0};
    std::string error;
    EXPECT_TRUE(vhost::writePng(folder + "/red.png", image, error)) << error;
    return folder;
}

// The references to images, one after another inside an "Images" block.
template <typename Writer>
void writeReferences(Writer& writer, const std::vector<HostImageID>& images) {
    const HostSaveState& state = writer.state();
    state.beginBlock(state.writeData, &kImages[0], 1);
    for (HostImageID image : images) imageList()->saveRef(&state, image);
    state.endBlock(state.writeData);
}

std::vector<HostImageID> readReferences(const HostLoadState& state, size_t count) {
    std::vector<HostImageID> images;
    if (state.findBlock(state.readData, kImages) == 0) return images;
    for (size_t index = 0; index < count; ++index) images.push_back(imageList()->loadRef(&state));
    state.endBlock(state.readData);
    return images;
}

TEST(ImageReferences, RoundTripInBothEncodingsByNameAndThroughTheFile) {
    const std::string folder = makeFolder("roundtrip");
    vhost::Host host;
    HostImageID red = imageList()->load((folder + "/red.png").c_str());
    ASSERT_NE(red, nullptr);
    host.scene().images().back()->name = "Paint";  // a scene may name an image unlike its file

    vhost::BinaryBlockWriter binary;
    writeReferences(binary, {red, nullptr, red});
    vhost::TextBlockWriter text;
    writeReferences(text, {red, nullptr, red});
    EXPECT_NE(text.text().find("Str \"Paint\""), std::string::npos) << text.text();

    // In the same scene the image is found by its name.
    vhost::BinaryBlockReader binaryReader(binary.bytes());
    EXPECT_EQ(readReferences(binaryReader.state(), 3), (std::vector<HostImageID>{red, nullptr, red}));
    std::string error;
    auto textReader = vhost::TextBlockReader::parse(text.text(), error);
    ASSERT_TRUE(textReader) << error;
    EXPECT_EQ(readReferences(textReader->state(), 3), (std::vector<HostImageID>{red, nullptr, red}));

    // In a scene without it the file is loaded once, under the reference's name.
    imageList()->clear(red);
    ASSERT_EQ(imageList()->first(), nullptr);
    vhost::BinaryBlockReader again(binary.bytes());
    const std::vector<HostImageID> loaded = readReferences(again.state(), 3);
    ASSERT_NE(loaded[0], nullptr);
    EXPECT_EQ(loaded[2], loaded[0]);
    EXPECT_EQ(loaded[1], nullptr);
    EXPECT_EQ(host.scene().images().size(), 1u);
    EXPECT_STREQ(imageList()->name(loaded[0]), "Paint");
    EXPECT_STREQ(imageList()->filename(loaded[0], 0), (folder + "/red.png").c_str());
    EXPECT_TRUE(host.messages().hostNotices().empty());

    // An image of another name but the same file is taken as it is.
    host.scene().images().back()->name = "Other";
    auto byFile = vhost::TextBlockReader::parse(text.text(), error);
    EXPECT_EQ(readReferences(byFile->state(), 1), std::vector<HostImageID>{loaded[0]});
    EXPECT_EQ(host.scene().images().size(), 1u);
}

TEST(ImageReferences, RelativePathsAreTakenFromTheScenesFolder) {
    const std::string folder = makeFolder("relative");
    vhost::Host host;
    host.scene().fileName = folder + "/scene.json";
    const std::string data = "{ Images 'IMGS'\n  U1 1\n  Str \"Red\"\n  Str \"red.png\"\n}\n";
    std::string error;
    auto reader = vhost::TextBlockReader::parse(data, error);
    ASSERT_TRUE(reader) << error;
    const std::vector<HostImageID> images = readReferences(reader->state(), 1);
    ASSERT_NE(images[0], nullptr);
    EXPECT_STREQ(imageList()->filename(images[0], 0), (folder + "/red.png").c_str());
    EXPECT_STREQ(imageList()->name(images[0]), "Red");
}

TEST(ImageReferences, AMissingFileGivesNullAndOneNotice) {
    const std::string folder = makeFolder("missing");
    vhost::Host host;
    std::string data = "{ Images 'IMGS'\n";
    for (int copy = 0; copy < 3; ++copy) data += "  U1 1\n  Str \"Gone\"\n  Str \"" + folder + "/gone.png\"\n";
    data += "  U1 1\n  Str \"Nameless\"\n  Str \"\"\n}\n";
    std::string error;
    auto reader = vhost::TextBlockReader::parse(data, error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(readReferences(reader->state(), 4), (std::vector<HostImageID>(4, nullptr)));
    EXPECT_EQ(host.scene().images().size(), 0u);
    const std::vector<std::string> notices = host.messages().hostNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find(folder + "/gone.png"), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("\"Nameless\""), std::string::npos) << notices[1];
}

TEST(ImageReferences, EveryCutOfTheDataAndForeignValuesGiveNullWithoutHarm) {
    const std::string folder = makeFolder("cut");
    vhost::Host host;
    HostImageID red = imageList()->load((folder + "/red.png").c_str());
    vhost::BinaryBlockWriter writer;
    imageList()->saveRef(&writer.state(), red);
    const std::vector<uint8_t> whole = writer.bytes();
    for (size_t length = 0; length < whole.size(); ++length) {
        vhost::BinaryBlockReader reader(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(length)));
        EXPECT_EQ(imageList()->loadRef(&reader.state()), nullptr) << "cut at " << length;
    }
    vhost::BinaryBlockReader complete(whole);
    EXPECT_EQ(imageList()->loadRef(&complete.state()), red);

    // A kind this host does not write, a value of another type, and no state at all.
    const char* foreign[] = {"U1 7\nStr \"red.png\"\nStr \"red.png\"\n", "I4 1\n", "Str \"red.png\"\n", ""};
    for (const char* text : foreign) {
        std::string error;
        auto reader = vhost::TextBlockReader::parse(text, error);
        ASSERT_TRUE(reader) << error;
        EXPECT_EQ(imageList()->loadRef(&reader->state()), nullptr) << text;
    }
    EXPECT_EQ(imageList()->loadRef(nullptr), nullptr);
    imageList()->saveRef(nullptr, red);
    // An ID that is not an image of the list is written as "no image".
    int notAnImage = 0;
    vhost::TextBlockWriter none;
    imageList()->saveRef(&none.state(), &notAnImage);
    EXPECT_EQ(none.text(), "U1 0\n");
}

TEST(ImageReferences, LoadingAFileAlreadyInTheListGivesThatImage) {
    const std::string folder = makeFolder("twice");
    vhost::Host host;
    HostImageID first = imageList()->load((folder + "/red.png").c_str());
    ASSERT_NE(first, nullptr);
    // The same file by another spelling of its path is still the same image.
    EXPECT_EQ(imageList()->load((folder + "/./red.png").c_str()), first);
    EXPECT_EQ(host.scene().images().size(), 1u);
}

}  // namespace
