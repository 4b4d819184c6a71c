// Saving textures into block states and loading them back: every parameter of every kind of
// layer through both encodings, the same bytes when saved again, what is not stored (pictures,
// UV maps), unknown textures, and cut, truncated or damaged data that must load what it can
// without crashing.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "texture_test_util.h"

namespace {

using texture_test::Decoded;
using texture_test::describeTexture;
using texture_test::encode;
using texture_test::Encoding;
using texture_test::textureFuncs;

// Every input the context offers evaluates to 0; these tests look at what is stored and loaded,
// not at what an input gives.
double noInput(void*, int, void*, const HostTextureAccess*) { return 0.0; }

// The two inputs the context offers by name: the gradient layers of richTexture select them, and
// later tests load into textures made without this context to see those names kept.
const HostTxtrInput kInputs[] = {{"Distance", 0.0, 10.0, 3, 4, 0}, {"Weight Map", -1.0, 1.0, 4, 4, 4}};

class TextureIoTest : public ::testing::Test {
protected:
    // Builds the context that offers kInputs, and puts into the host's scene the light and the
    // picture that richTexture's layers point at.
    TextureIoTest() {
        // Zero-initialised, so inputEvaluate is the only callback the context gets.
        HostTxtrContextFuncs funcs{};
        funcs.inputEvaluate = noInput;
        // The count 2 must match the entries of kInputs.
        context = tf->contextCreate(kInputs, 2, &funcs);
        // The light is kept so a loaded gradient layer can be checked to point at this same scene
        // item again.
        light = &host.scene().addLight("Key Light", HOST_LIGHT_DISTANT);
        vhost::Image picture;
        picture.name = "picture";
        picture.width = picture.height = 1;
        picture.pixels = {1, 2, 3};
        // The picture is moved into the scene; only the returned handle is kept, for the image
        // layer to point at.
        image = &host.scene().addImage(std::move(picture));
    }

    // Passes the address of the value, as setParam reads every tag through a pointer; a failed
    // ASSERT here leaves only this helper, and the tag is printed to name the failure.
    template <typename T>
    void set(HostTexLayerID layer, int tag, const T& value) {
        ASSERT_EQ(tf->setParam(layer, tag, &value), 0) << tag;
    }
    // For the tags that take three doubles, such as centre, size, rotation, falloff and colour.
    void set3(HostTexLayerID layer, int tag, double a, double b, double c) {
        const double v[3] = {a, b, c};
        ASSERT_EQ(tf->setParam(layer, tag, v), 0) << tag;
    }

    // A texture whose every parameter differs from its default, on layers of every kind.
    HostTextureID richTexture() {
        // The quotes in the name have to survive the text encoding; the round-trip test checks the
        // name by exact string.
        HostTextureID texture = tf->create(HOST_TEXTURE_COLOR, "rich \"texture\"", context);
        HostTexLayerID img = tf->addLayer(texture, HOST_TXLAYER_IMAGE);
        // Values such as 1e-3 and 1/3 have no short decimal form, so the text encoding must keep
        // every digit for describeTexture to match after loading.
        set3(img, HOST_TXTAG_CENTER, 0.1, -2.5, 1e-3);
        set3(img, HOST_TXTAG_SIZE, 3.0, 0.0, 1.0 / 3.0);
        set3(img, HOST_TXTAG_ROTATION, 0.7, -1.2, 3.1);
        set3(img, HOST_TXTAG_FALLOFF, 0.5, 0.0, 2.0);
        set(img, HOST_TXTAG_PROJECTION, static_cast<int>(HOST_TXPROJ_CYLINDRICAL));
        set(img, HOST_TXTAG_AXIS, 0);
        set(img, HOST_TXTAG_WORLD_COORDS, 1);
        set(img, HOST_TXTAG_IMAGE, image);
        set(img, HOST_TXTAG_VMAP, static_cast<HostVMapID>(&host));
        set(img, HOST_TXTAG_ANTIALIAS, 1);
        set(img, HOST_TXTAG_AA_STRENGTH, 2.5);
        set(img, HOST_TXTAG_PIXEL_BLEND, 1);
        set(img, HOST_TXTAG_WRAP_U, static_cast<int>(HOST_TXWRAP_RESET));
        set(img, HOST_TXTAG_WRAP_V, static_cast<int>(HOST_TXWRAP_EDGE));
        set(img, HOST_TXTAG_OPACITY, 0.3);
        set(img, HOST_TXTAG_BLEND, static_cast<int>(HOST_TXBLEND_DIFFERENCE));
        set(img, HOST_TXTAG_INVERT, 1);
        set3(img, HOST_TXTAG_COLOR, 0.1, 0.2, 0.3);

        // Procedural noise with both parameters off their defaults (describeLayer in the layers
        // test shows 3 and 0.5 by default).
        HostTexLayerID noise = tf->addLayer(texture, HOST_TXLAYER_PROCEDURAL);
        set(noise, HOST_TXTAG_PROCEDURAL, static_cast<int>(HOST_TXPROC_NOISE));
        set3(noise, HOST_TXTAG_PROC_PARAMS, 5.0, 0.25, 7.0);
        set(noise, HOST_TXTAG_BLEND, static_cast<int>(HOST_TXBLEND_ALPHA));
        set3(noise, HOST_TXTAG_COLOR, 0.9, 0.8, 0.7);

        // A gradient on a context input whose item is given as a name (a map name), not as a scene
        // item.
        HostTexLayerID weights = tf->addLayer(texture, HOST_TXLAYER_GRADIENT);
        set(weights, HOST_TXTAG_GRADIENT_INPUT, static_cast<const char*>("Weight Map"));
        set(weights, HOST_TXTAG_GRADIENT_ITEM, static_cast<const char*>("weights"));
        const double range[2] = {-0.75, 0.6};
        EXPECT_EQ(tf->setParam(weights, HOST_TXTAG_GRADIENT_RANGE, range), 0);
        // The positions must not go down, or setParam refuses the keys; the two keys at 0.0 show
        // that equal positions are accepted and kept in their order.
        const HostGradientKey keys[] = {{-0.5, {0.1, 0.2, 0.3}, 0.4}, {0.0, {1, 0, 1}, 1}, {0.0, {0, 1, 0}, 0.5},
                                        {0.55, {0.3, 0.3, 0.3}, 0.0}};
        set(weights, HOST_TXTAG_GRADIENT_KEYS, HostGradientKeys{4, keys});
        set(weights, HOST_TXTAG_BLEND, static_cast<int>(HOST_TXBLEND_MULTIPLY));

        // A gradient whose item is the scene light; only its range is set, so its keys stay the
        // default ones that follow the range.
        HostTexLayerID lit = tf->addLayer(texture, HOST_TXLAYER_GRADIENT);
        set(lit, HOST_TXTAG_GRADIENT_INPUT, static_cast<const char*>("Distance"));
        set(lit, HOST_TXTAG_GRADIENT_ITEM, static_cast<HostItemID>(light));
        const double far[2] = {2.0, 20.0};
        EXPECT_EQ(tf->setParam(lit, HOST_TXTAG_GRADIENT_RANGE, far), 0);  // default keys follow

        // A layer at opacity 0 is still saved and loaded as a layer.
        HostTexLayerID x = tf->addLayer(texture, HOST_TXLAYER_GRADIENT);
        set(x, HOST_TXTAG_GRADIENT_INPUT, static_cast<const char*>(HOST_TXINPUT_X));
        set(x, HOST_TXTAG_OPACITY, 0.0);
        return texture;
    }

    // outer is handed to encode unchanged; the cut and damage tests save with false and decode
    // with false to match.
    std::string save(Encoding encoding, HostTextureID texture, bool outer = true) {
        // The EXPECT sits inside the callback, so a failing save is reported while encode still
        // returns whatever bytes were written.
        return encode(
            encoding, [&](const HostSaveState& state) { EXPECT_EQ(tf->save(texture, &state), 0); }, outer);
    }

    vhost::Host host;
    // The function table under test, shared by every test in the fixture.
    HostTextureFuncs* tf = textureFuncs();
    HostTxtrContextID context = nullptr;
    vhost::LightItem* light = nullptr;
    HostImageID image = nullptr;
};

TEST_F(TextureIoTest, EveryParameterRoundTripsInBothEncodings) {
    HostTextureID original = richTexture();
    const std::vector<std::string> expected = describeTexture(tf, original);
    for (Encoding encoding : {Encoding::Text, Encoding::Binary}) {
        SCOPED_TRACE(texture_test::encodingName(encoding));
        const std::string saved = save(encoding, original);
        // The target starts as a scalar texture with another name and one image layer, so the load
        // must replace its type, name and layers for describeTexture to match.
        HostTextureID loaded = tf->create(HOST_TEXTURE_SCALAR, "before", context);
        tf->addLayer(loaded, HOST_TXLAYER_IMAGE);  // replaced by the load
        // Decoded reads the saved bytes back into a state that load can read from.
        Decoded decoded(encoding, saved);
        ASSERT_NE(decoded.state(), nullptr);
        ASSERT_EQ(tf->load(loaded, decoded.state()), 0);
        EXPECT_EQ(describeTexture(tf, loaded), expected);
        EXPECT_STREQ(tf->name(loaded), "rich \"texture\"");
        const std::vector<HostTexLayerID> layers = texture_test::layersOf(tf, loaded);
        ASSERT_EQ(layers.size(), 5u);

        // Both are set to non-null values first, so the checks below show that getParam wrote null
        // and did not just leave them alone.
        HostImageID noImage = image;
        HostVMapID noMap = &host;
        ASSERT_EQ(tf->getParam(layers[0], HOST_TXTAG_IMAGE, &noImage), 0);
        ASSERT_EQ(tf->getParam(layers[0], HOST_TXTAG_VMAP, &noMap), 0);
        EXPECT_EQ(noImage, nullptr) << "pictures are not stored";
        EXPECT_EQ(noMap, nullptr) << "nor are UV maps";
        const char* mapName = nullptr;
        // layers[2] is the "Weight Map" layer: its item, stored as a name, comes back as that same
        // text.
        ASSERT_EQ(tf->getParam(layers[2], HOST_TXTAG_GRADIENT_ITEM, &mapName), 0);
        EXPECT_STREQ(mapName, "weights");
        HostItemID item = nullptr;
        // layers[3] is the "Distance" layer: its item comes back as the light's handle, found
        // again in the scene by its name.
        ASSERT_EQ(tf->getParam(layers[3], HOST_TXTAG_GRADIENT_ITEM, &item), 0);
        EXPECT_EQ(item, static_cast<HostItemID>(light)) << "scene items are found again by name";

        // Saved again, the bytes are the same.
        EXPECT_EQ(save(encoding, loaded), saved);

        // Loaded default keys still follow the range.
        const double range[2] = {0.0, 4.0};
        // The range 0..4 moves the default keys with it, which shows they loaded as default keys
        // and not as keys someone set.
        ASSERT_EQ(tf->setParam(layers[3], HOST_TXTAG_GRADIENT_RANGE, range), 0);
        HostGradientKeys keys{};
        ASSERT_EQ(tf->getParam(layers[3], HOST_TXTAG_GRADIENT_KEYS, &keys), 0);
        // Two default keys, the last at the end of the new range: 4.0.
        ASSERT_EQ(keys.count, 2);
        EXPECT_EQ(keys.keys[1].position, 4.0);
    }
}

TEST_F(TextureIoTest, TheColourTypeComesBack) {
    // A texture can be made without a context.
    HostTextureID scalar = tf->create(HOST_TEXTURE_SCALAR, "scalar", nullptr);
    const double red[3] = {1.0, 0.0, 0.0};
    ASSERT_EQ(tf->setParam(tf->addLayer(scalar, HOST_TXLAYER_PROCEDURAL), HOST_TXTAG_COLOR, red), 0);
    HostTextureID loaded = tf->create(HOST_TEXTURE_COLOR, "colour", nullptr);
    // The scalar texture is saved and loaded into a colour texture, so the type it ends up with
    // can only have come from the data.
    Decoded decoded(Encoding::Text, save(Encoding::Text, scalar));
    ASSERT_EQ(tf->load(loaded, decoded.state()), 0);
    double color[3] = {0.0, 0.0, 0.0};
    // With no access record the layers see the origin, which lies in the checker's full cube, so
    // the red layer covers it fully.
    tf->evaluateTexture(loaded, nullptr, color);
    // 0.299 is the weight of red in luminance: a scalar texture gives that value in every channel,
    // while a colour texture would keep red.
    for (double channel : color) EXPECT_NEAR(channel, 0.299, 1e-12) << "red as luminance: scalar again";
}

TEST_F(TextureIoTest, InputsTheContextNoLongerOffersAreKeptByName) {
    HostTextureID original = richTexture();
    const std::string saved = save(Encoding::Binary, original);
    // Made without a context, so neither "Distance" nor "Weight Map" is offered here; the names
    // must still be loaded and saved again unchanged.
    HostTextureID loaded = tf->create(HOST_TEXTURE_COLOR, "elsewhere", nullptr);
    Decoded decoded(Encoding::Binary, saved);
    ASSERT_EQ(tf->load(loaded, decoded.state()), 0);
    EXPECT_EQ(describeTexture(tf, loaded), describeTexture(tf, original));
    EXPECT_EQ(save(Encoding::Binary, loaded), saved);
}

TEST_F(TextureIoTest, UnknownTexturesAndEmptyData) {
    const std::string saved = save(Encoding::Binary, richTexture());
    Decoded decoded(Encoding::Binary, saved);
    // The host's address is no texture, so loading into it fails.
    EXPECT_EQ(tf->load(&host, decoded.state()), -1);
    EXPECT_EQ(tf->load(tf->create(HOST_TEXTURE_COLOR, "x", nullptr), nullptr), -1);
    vhost::BinaryBlockWriter writer;
    // Each of these saves fails before writing anything, which the empty writer checks below.
    EXPECT_EQ(tf->save(&host, &writer.state()), -1);
    EXPECT_EQ(tf->save(nullptr, &writer.state()), -1);
    EXPECT_EQ(tf->save(richTexture(), nullptr), -1);
    EXPECT_TRUE(writer.bytes().empty());

    // An open block with nothing of the texture in it: nothing usable, and no layers kept.
    HostTextureID texture = richTexture();
    // A callback that writes nothing: encode still makes the outer block, with nothing inside it.
    const std::string empty = encode(Encoding::Text, [](const HostSaveState&) {});
    Decoded nothing(Encoding::Text, empty);
    ASSERT_NE(nothing.state(), nullptr);
    // The load fails, yet the old layers are already gone while the name stays as it was.
    EXPECT_EQ(tf->load(texture, nothing.state()), -1);
    EXPECT_EQ(tf->firstLayer(texture), nullptr);
    EXPECT_STREQ(tf->name(texture), "rich \"texture\"");

    // A texture without layers loads as such.
    HostTextureID bare = tf->create(HOST_TEXTURE_SCALAR, "bare", nullptr);
    // A texture with no layers saves and loads; loading it into a texture takes its name and gives
    // no layers.
    Decoded bareData(Encoding::Text, save(Encoding::Text, bare));
    EXPECT_EQ(tf->load(texture, bareData.state()), 0);
    EXPECT_STREQ(tf->name(texture), "bare");
}

// The text cut after every line (and its open blocks closed): whatever loads is the original's
// layers up to the cut, each layer whose block was whole being exactly the original.
TEST_F(TextureIoTest, CutDataKeepsWhatCameBeforeTheCut) {
    HostTextureID original = richTexture();
    const std::vector<std::string> expected = describeTexture(tf, original);
    // Saved without the outer block, so every top-level block in the text is one the texture
    // wrote.
    const std::string text = save(Encoding::Text, original, false);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Every cut, from no lines at all to every line.
    for (size_t cut = 0; cut <= lines.size(); ++cut) {
        std::string kept;
        int depth = 0;
        // Counts open blocks: a line holding '{' opens one, a line whose first non-space is '}'
        // closes one.
        for (size_t i = 0; i < cut; ++i) {
            kept += lines[i] + "\n";
            if (lines[i].find('{') != std::string::npos) ++depth;
            if (lines[i].find_first_not_of(' ') != std::string::npos && lines[i][lines[i].find_first_not_of(' ')] == '}')
                --depth;
        }
        // Closes what is still open, so the parser sees well-formed blocks; a cut just after a
        // line opening one block gets a single "}" added.
        for (int i = 0; i < depth; ++i) kept += "}\n";
        // Layers whose top-level block closed before the cut.
        int wholeLayers = 0;
        int level = 0;
        bool inLayer = false;
        for (size_t i = 0; i < cut; ++i) {
            const std::string& line = lines[i];
            const size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos) continue;
            if (line[first] == '{') {
                // Only a '{' at level 0 starts a top-level block, and only the 'TXLY' tag on that
                // line marks it as a layer.
                if (level == 0) inLayer = line.find("'TXLY'") != std::string::npos;
                ++level;
            } else if (line[first] == '}') {
                --level;
                if (level == 0 && inLayer) ++wholeLayers;
            }
        }
        HostTextureID loaded = tf->create(HOST_TEXTURE_COLOR, "cut", context);
        Decoded decoded(Encoding::Text, kept, false);
        ASSERT_NE(decoded.state(), nullptr) << kept;
        // The result is ignored: a cut text may fail to load and still leave some layers.
        tf->load(loaded, decoded.state());
        const std::vector<std::string> got = describeTexture(tf, loaded);
        // A layer cut inside its block may still load, hence at least and not exactly wholeLayers;
        // but never more than the original had.
        ASSERT_GE(got.size(), static_cast<size_t>(wholeLayers)) << "cut at line " << cut;
        ASSERT_LE(got.size(), expected.size());
        for (int i = 0; i < wholeLayers; ++i) EXPECT_EQ(got[i], expected[i]) << "cut at line " << cut;
        tf->destroy(loaded);
    }
}

TEST_F(TextureIoTest, TruncatedAndDamagedBinaryDataNeverCrashes) {
    HostTextureID original = richTexture();
    const std::vector<std::string> expected = describeTexture(tf, original);
    const std::string bytes = save(Encoding::Binary, original, false);
    // Every prefix of the bytes, from empty to whole.
    for (size_t length = 0; length <= bytes.size(); ++length) {
        HostTextureID loaded = tf->create(HOST_TEXTURE_COLOR, "truncated", context);
        Decoded decoded(Encoding::Binary, bytes.substr(0, length), false);
        tf->load(loaded, decoded.state());
        const std::vector<std::string> got = describeTexture(tf, loaded);
        ASSERT_LE(got.size(), expected.size());
        // Unlike the text test, every layer that loads from cut binary data must equal the
        // original layer at the same place, not only the whole ones.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "cut after byte " << length;
        tf->destroy(loaded);
    }
    // Every byte turned over in turn, then plain noise: loads what passes the checks, no more.
    std::mt19937 random(7);
    std::vector<std::string> damaged;
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string copy = bytes;
        // XOR with 0xFF flips all eight bits of the one byte.
        copy[at] = static_cast<char>(copy[at] ^ 0xFF);
        damaged.push_back(copy);
    }
    for (int i = 0; i < 200; ++i) {
        // Between 1 and 300 random bytes.
        std::string noise(1 + random() % 300, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        // Every second noise string starts with the tag, so the reader gets past its first check;
        // a string shorter than four becomes just the tag.
        if (i % 2) noise.replace(0, std::min<size_t>(4, noise.size()), "TXLY");
        damaged.push_back(noise);
    }
    for (const std::string& data : damaged) {
        HostTextureID loaded = tf->create(HOST_TEXTURE_COLOR, "damaged", context);
        Decoded decoded(Encoding::Binary, data, false);
        tf->load(loaded, decoded.state());
        // Whatever loads from damaged data must keep the rules setParam enforces: opacity within
        // 0..1 and key positions that never go down.
        for (HostTexLayerID layer : texture_test::layersOf(tf, loaded)) {
            // Starts out of range, so a getParam that writes nothing fails the check.
            double opacity = -1;
            ASSERT_EQ(tf->getParam(layer, HOST_TXTAG_OPACITY, &opacity), 0);
            EXPECT_TRUE(opacity >= 0.0 && opacity <= 1.0);
            HostGradientKeys keys{};
            // Only layers that answer the keys tag are checked for order.
            if (tf->getParam(layer, HOST_TXTAG_GRADIENT_KEYS, &keys) == 0) {
                for (int k = 1; k < keys.count; ++k) EXPECT_LE(keys.keys[k - 1].position, keys.keys[k].position);
            }
        }
        // Each loaded texture is evaluated once as well, so damaged layers are also run and not
        // only read; the result is not checked.
        double color[3] = {0.5, 0.5, 0.5};
        HostTextureAccess access{};
        access.spotSize = 0.01;
        tf->evaluateTexture(loaded, &access, color);
        tf->destroy(loaded);
    }
}

}  // namespace
