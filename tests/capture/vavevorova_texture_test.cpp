// VavEvorova textures on the host's real texture, editor and parameter services: the inputs the
// two contexts offer, input values from real items and meshes, a tone gradient on "CelShade"
// that reproduces the key value, key, tone and parameter textures with their images through a
// save and a load, the UV texture of "Anisotropy 2", and a texture removed in the editor.
#include <cmath>

#include "host/textures/texture_editor.h"
#include "tests/capture/vavevorova_fixture.h"
#include "vavevorova/celshade.h"

namespace {

using namespace celtest;

// Pi/2 to ten decimals; the tests use 2 * kHalfPi as pi and compare with a 1e-9 tolerance, which
// this precision stays within.
const double kHalfPi = 1.5707963268;

// Fixture with helpers over the host's item and texture services; each helper looks its service
// table up again on every call.
class CelTextures : public CelHost {
protected:
    // The host's global texture function table, cast from the untyped global lookup.
    const HostTextureFuncs *tf() { return static_cast<const HostTextureFuncs *>(host.globalLookup(HOST_TEXTUREFUNCS_NAME, 0)); }
    const HostItemInfo *items() { return static_cast<const HostItemInfo *>(host.globalLookup(HOST_ITEMINFO_NAME, 0)); }

    // Finds the item of the given type whose name matches exactly; when there is none it records a
    // non-fatal failure and returns nullptr, so the test goes on with a null item.
    HostItemID item(int type, const char *name)
    {
        // Walks the host's item list of one type, which ends when next() gives a null ID.
        for (HostItemID id = items()->first(type, nullptr); id; id = items()->next(id))
            if (std::strcmp(items()->name(id), name) == 0)
                return id;
        ADD_FAILURE() << "no item " << name;
        return nullptr;
    }

    // The image layers of texture in order, with their images.
    std::vector<HostImageID> layerImages(HostTextureID texture)
    {
        std::vector<HostImageID> images;
        // Only image layers are collected, so gradient layers added by chooseInput never show up
        // in the result.
        for (HostTexLayerID layer = tf()->firstLayer(texture); layer; layer = tf()->nextLayer(texture, layer)) {
            if (tf()->layerType(layer) != HOST_TXLAYER_IMAGE)
                continue;
            // Starts as nullptr so a layer that holds no image appears as a nullptr entry, as the
            // save and load tests expect.
            HostImageID image = nullptr;
            tf()->getParam(layer, HOST_TXTAG_IMAGE, &image);
            images.push_back(image);
        }
        return images;
    }

    // Adds an image layer and, only when image is non-null, sets its image; a null image leaves an
    // empty image layer.
    HostTexLayerID addImageLayer(HostTextureID texture, HostImageID image)
    {
        HostTexLayerID layer = tf()->addLayer(texture, HOST_TXLAYER_IMAGE);
        EXPECT_NE(layer, nullptr);
        if (image) {
            EXPECT_EQ(tf()->setParam(layer, HOST_TXTAG_IMAGE, &image), 0);
        }
        return layer;
    }

    // Adds a fresh gradient layer on each call and returns the status of setting its input by
    // name: 0 when the texture's context accepts the input, -1 when it refuses it.
    int chooseInput(HostTextureID texture, const char *name)
    {
        HostTexLayerID layer = tf()->addLayer(texture, HOST_TXLAYER_GRADIENT);
        EXPECT_NE(layer, nullptr);
        // The parameter is passed as the address of the name pointer, not the string itself.
        return tf()->setParam(layer, HOST_TXTAG_GRADIENT_INPUT, &name);
    }
};

// The key texture uses the filter context, the tone texture the tone context, and a third texture
// comes from the buffer value parameter; each gets every input name tried once.
TEST_F(CelTextures, TheKeyContextOffersTheFirstFifteenInputsTheToneContextAllThirtyOne)
{
    ASSERT_NE(tx_contextFilt, nullptr);
    ASSERT_NE(tx_contextTone, nullptr);
    HostTextureID key = CScreateTexture(tx_contextFilt);
    HostTextureID tone = CScreateTexture(tx_contextTone);
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(tf()->name(key), "Veltor Texture");
    EXPECT_EQ(tf()->context(key), tx_contextFilt);
    VavEvorovaInstance *inst = fresh();
    ASSERT_NE(inst->vparmFuncs, nullptr);
    // The parameter texture is made through the instance's parameter functions on its buffer
    // value, not through CScreateTexture.
    HostTextureID parameter = inst->vparmFuncs->addTexture(inst->bufValueParam);
    ASSERT_NE(parameter, nullptr);
    for (int i = 0; i < CS_TONE_INPUTS; ++i) {
        SCOPED_TRACE(CStxtDesc[i].name);
        // Names at index CS_KEY_INPUTS and above must be refused by the key context, while the
        // tone and parameter textures accept every one.
        EXPECT_EQ(chooseInput(key, CStxtDesc[i].name), i < CS_KEY_INPUTS ? 0 : -1);
        EXPECT_EQ(chooseInput(tone, CStxtDesc[i].name), 0);
        EXPECT_EQ(chooseInput(parameter, CStxtDesc[i].name), 0);
    }
    // A chosen input brings the range the context gives it.
    HostTexLayerID layer = tf()->addLayer(tone, HOST_TXLAYER_GRADIENT);
    // The tone context gives this input the range 0 to pi.
    const char *name = "Camera and Light Angle";
    ASSERT_EQ(tf()->setParam(layer, HOST_TXTAG_GRADIENT_INPUT, &name), 0);
    double range[2] = {0, 0};
    ASSERT_EQ(tf()->getParam(layer, HOST_TXTAG_GRADIENT_RANGE, range), 0);
    EXPECT_DOUBLE_EQ(range[0], 0.0);
    EXPECT_DOUBLE_EQ(range[1], 3.1415926536);
    tf()->destroy(key);
    tf()->destroy(tone);
}

TEST_F(CelTextures, InputsMeasureFromTheChosenLightObjectAndWeightMap)
{
    HostTextureAccess access;
    // The access is filled without an instance; CSinitInput then binds each input to an item or
    // map.
    CSfillAccess(&access, nullptr, nullptr);
    CSInputData data;

    // The point light at (2, 3, -4): light incidence 0 facing away from it, pi facing it.
    CSinitInput(&data, 4, item(HOST_ITEM_LIGHT, "FillKey"), 0.0);
    // 1 here shows that CSinitInput found the named light.
    EXPECT_EQ(data.hasItem, 1);
    // The spot lies 4 units along +z from the light at (2, 3, -4); a +z normal points away from it
    // and gives 0, a -z normal faces it and gives pi.
    const double spot[3] = {2, 3, 0};
    std::memcpy(access.wPos, spot, sizeof(spot));
    access.wNorm[2] = 1.0;
    EXPECT_NEAR(CSinputValue(4, &data, &access, nullptr), 0.0, 1e-9);
    access.wNorm[2] = -1.0;
    EXPECT_NEAR(CSinputValue(4, &data, &access, nullptr), 2 * kHalfPi, 1e-9);
    // A spot at the light itself looks along +x.
    std::memcpy(access.wPos, data.vector, sizeof(spot));
    // Comma expression: sets x to 1 and clears the z set above.
    access.wNorm[0] = 1, access.wNorm[2] = 0;
    EXPECT_NEAR(CSinputValue(4, &data, &access, nullptr), 0.0, 1e-9);

    // The distant light gives its direction whatever the spot.
    CSinitInput(&data, 15, item(HOST_ITEM_LIGHT, "KeyLight"), 0.0);
    // The fourth component is 1 for this distant light, as the test requires.
    EXPECT_EQ(data.vector[3], 1.0);
    for (int c = 0; c < 3; ++c)
        access.rayDir[c] = -data.vector[c];
    EXPECT_NEAR(CSinputValue(15, &data, &access, nullptr), 2 * kHalfPi, 1e-9);

    // Distances to the card at (0, 0, 6).
    const double far[3] = {1, -2, 9};
    std::memcpy(access.wPos, far, sizeof(far));
    for (int input : {6, 7, 8, 9}) {
        CSinitInput(&data, input, item(HOST_ITEM_OBJECT, "Card"), 0.0);
        // Indexed by input - 6, so input 6 takes sqrt(14) and inputs 7, 8, 9 take 1, 2, 3.
        const double expected[] = {std::sqrt(14.0), 1, 2, 3};
        EXPECT_NEAR(CSinputValue(input, &data, &access, nullptr), expected[input - 6], 1e-9) << input;
    }

    // "Weight Map" on the card's "Gap": the vertex weights times the map's values at points 4,
    // 3, 2, 1 of polygon 1 (0.25, 1, 0.5, 0).
    char mapName[] = "Gap";
    // For input 14 the item argument is the map's name, passed as a writable char array.
    CSinitInput(&data, 14, mapName, 0.0);
    access.objID = item(HOST_ITEM_OBJECT, "Card");
    access.polygon = 1;
    access.vertCount = 4;
    const HostPointID verts[4] = {4, 3, 2, 1};
    const float weights[4] = {0.25f, 0.5f, 0.0f, 0.25f};
    std::memcpy(access.verts, verts, sizeof(verts));
    std::memcpy(access.weights, weights, sizeof(weights));
    // 0.0625 + 0.5 + 0 + 0 = 0.5625.
    EXPECT_NEAR(CSinputValue(14, &data, &access, nullptr), 0.25 * 0.25 + 0.5 * 1.0 + 0.0 * 0.5 + 0.25 * 0.0, 1e-6);
    char missing[] = "NoSuchMap";
    CSinitInput(&data, 14, missing, 0.0);
    // An unknown map name yields exactly 1.0.
    EXPECT_EQ(CSinputValue(14, &data, &access, nullptr), 1.0) << "no map gives no value";
}

TEST_F(CelTextures, AToneGradientOnCelShadeReproducesTheKeyValue)
{
    // Mode 0 with the tone on and a tone gradient on the "CelShade" input, so the tone step should
    // give back the key value unchanged on white.
    VavEvorovaInstance *inst = sceneInstance("Veltor::VavEvorova");
    ASSERT_NE(inst, nullptr);
    inst->mode = 0;
    inst->toneOn = 1;
    inst->toneTexture = CScreateTexture(tx_contextTone);
    ASSERT_EQ(chooseInput(inst->toneTexture, "CelShade"), 0);

    // The preview light comes from (-0.579228, 0.573576, -0.579228); normals from facing it to
    // facing away walk through every zone.
    const double L[3] = {-0.579228, 0.573576, -0.579228};
    std::vector<double> seen;
    // 41 angles from 0 (facing the light) to pi (facing away).
    for (int step = 0; step <= 40; ++step) {
        const double a = M_PI * step / 40.0;
        HostShaderAccess spot{};
        // A unit normal at angle a from the light, turned about an axis across it.
        const double across[3] = {0.7071068, 0.0, -0.7071068};
        for (int c = 0; c < 3; ++c)
            spot.wNorm[c] = spot.wNorm0[c] = spot.gNorm[c] = std::cos(a) * L[c] + std::sin(a) * across[c];
        spot.wPos[2] = 6.0;
        spot.rayDir[2] = 1.0;
        spot.cosine = 1.0;
        // White color with diffuse 1, so the shaded color shows the key value directly.
        spot.color[0] = spot.color[1] = spot.color[2] = 1.0;
        spot.diffuse = 1.0;
        spot.roughness = 0.5;
        spot.surfID = inst->surface;
        CelShadeResult result{};
        CSCelShade(&spot, inst, &result);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(spot.color[c], result.keyValue, 1e-6) << "step " << step;
        seen.push_back(result.keyValue);
    }
    // Sorting, then unique and erase, leaves the distinct key values; at least three shows that
    // several zones were crossed.
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_GE(seen.size(), 3u) << "the spots fall in several zones";
}

TEST_F(CelTextures, KeyAndToneTexturesKeepTheirLayersAndImagesThroughSaveAndLoad)
{
    HostImageID dots = addImage("dots", 4, 4, 255, 0, 0);
    HostImageID stripes = addImage("stripes", 2, 2, 0, 255, 0);
    // Two LightWaveVer values, each saved as text and as binary: four round trips in all.
    for (int version : {96, 70}) {
        for (int text = 0; text < 2; ++text) {
            SCOPED_TRACE("version " + std::to_string(version) + (text ? ", text" : ", binary"));
            LightWaveVer = version;
            VavEvorovaInstance *source = fresh();
            // Only key 1 gets a texture; keys 0, 2 and 3 must load with none.
            CelKey *key = CSgetCelKey(source->celKeys, 1);
            key->texture = CScreateTexture(tx_contextFilt);
            key->texMode = 3;
            key->texOpacity = 0.5;
            // An image layer without an image comes first, so the check covers both the empty
            // layer and the order of layers.
            addImageLayer(key->texture, nullptr);
            addImageLayer(key->texture, dots);
            // This gradient layer is skipped by layerImages; it only shows that a chosen input
            // does not disturb the image layers.
            ASSERT_EQ(chooseInput(key->texture, "Slope"), 0);
            source->toneTexture = CScreateTexture(tx_contextTone);
            addImageLayer(source->toneTexture, stripes);

            VavEvorovaInstance *back = fresh();
            if (text)
                loadText(back, saveText(source));
            else
                loadBinary(back, saveBinary(source));
            for (int k = 0; k < 4; ++k) {
                const CelKey *loaded = CSgetCelKey(back->celKeys, k);
                if (k != 1) {
                    EXPECT_EQ(loaded->texture, nullptr) << k;
                    continue;
                }
                ASSERT_NE(loaded->texture, nullptr);
                // Loading makes a new texture rather than reusing the source's.
                EXPECT_NE(loaded->texture, key->texture);
                EXPECT_EQ(tf()->context(loaded->texture), tx_contextFilt);
                EXPECT_EQ(layerImages(loaded->texture), (std::vector<HostImageID>{nullptr, dots}));
                EXPECT_EQ(loaded->texMode, 3);
                EXPECT_DOUBLE_EQ(loaded->texOpacity, 0.5);
            }
            ASSERT_NE(back->toneTexture, nullptr);
            EXPECT_EQ(tf()->context(back->toneTexture), tx_contextTone);
            EXPECT_EQ(layerImages(back->toneTexture), std::vector<HostImageID>{stripes});
            // Binary bytes are compared even in the text rounds, so a text load must restore the
            // same state as the source.
            EXPECT_EQ(saveBinary(back), saveBinary(source)) << "saving what was loaded gives the same bytes";
            release(source);
            release(back);
        }
    }
}

TEST_F(CelTextures, TheBufferParameterKeepsItsValueAndTheImagesOfItsTexture)
{
    HostImageID dots = addImage("dots", 4, 4, 255, 0, 0);
    VavEvorovaInstance *source = fresh();
    const HostVParmFuncs *vf = source->vparmFuncs;
    ASSERT_NE(vf, nullptr);
    // 0.3 is set before the texture is added; after the binary load it must come back within 1e-6.
    ASSERT_EQ(vf->setValue(source->bufValueParam, 0.3), 0);
    HostTextureID texture = vf->addTexture(source->bufValueParam);
    ASSERT_NE(texture, nullptr);
    addImageLayer(texture, dots);
    VavEvorovaInstance *back = fresh();
    loadBinary(back, saveBinary(source));
    double value = 0;
    ASSERT_EQ(vf->getValue(back->bufValueParam, &value), 0);
    EXPECT_NEAR(value, 0.3, 1e-6);
    // The loaded texture is read from the loaded instance's parameter, not from the source's.
    HostTextureID loaded = vf->texture(back->bufValueParam);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(layerImages(loaded), std::vector<HostImageID>{dots});
}

// One image serves as the spec image, the brush image and a tone layer, and is then removed from
// the scene before saving.
TEST_F(CelTextures, ImagesThatLeftTheImageListAreNotStored)
{
    HostImageID gone = addImage("gone", 2, 2, 9, 9, 9);
    VavEvorovaInstance *source = fresh();
    source->specImage = gone;
    source->brushImage = gone;
    source->toneTexture = CScreateTexture(tx_contextTone);
    addImageLayer(source->toneTexture, gone);
    ASSERT_TRUE(host.scene().removeImage(gone));
    const Bytes bytes = saveBinary(source);
    // Neither the SPT1 nor the BRT1 block is written for the removed image.
    EXPECT_EQ(countBlocks(bytes, HOST_ID4('S', 'P', 'T', '1')), 0);
    EXPECT_EQ(countBlocks(bytes, HOST_ID4('B', 'R', 'T', '1')), 0);
    VavEvorovaInstance *back = fresh();
    loadBinary(back, bytes);
    EXPECT_EQ(back->specImage, nullptr);
    EXPECT_EQ(back->brushImage, nullptr);
    ASSERT_NE(back->toneTexture, nullptr);
    // The tone texture keeps its image layer, but the layer loads without an image.
    EXPECT_EQ(layerImages(back->toneTexture), std::vector<HostImageID>{nullptr});
}

TEST_F(CelTextures, TheUVTextureShowsTheImageThroughTheObjectsUVMap)
{
    HostImageID dots = addImage("dots", 2, 1, 0, 0, 0);
    vhost::Image *picture = host.scene().findImage(dots);
    ASSERT_NE(picture, nullptr);
    // Three bytes per pixel: red on the left, blue on the right.
    picture->pixels = {255, 0, 0, 0, 0, 255};  // left red, right blue
    VavEvorovaInstance *inst = sceneInstance("Veltor::VavEvorova");
    HostTextureID texture = CSmakeUVTexture(inst, "Flat", dots);
    ASSERT_NE(texture, nullptr);
    HostTexLayerID layer = tf()->firstLayer(texture);
    ASSERT_NE(layer, nullptr);
    // The UV texture has exactly one layer.
    EXPECT_EQ(tf()->nextLayer(texture, layer), nullptr);
    int projection = -1, axis = -1;
    HostVMapID map = nullptr;
    tf()->getParam(layer, HOST_TXTAG_PROJECTION, &projection);
    tf()->getParam(layer, HOST_TXTAG_AXIS, &axis);
    tf()->getParam(layer, HOST_TXTAG_VMAP, &map);
    EXPECT_EQ(projection, HOST_TXPROJ_UV);
    EXPECT_EQ(axis, 0);
    EXPECT_NE(map, nullptr);
    // Point 4 of polygon 1 sits at u 0, v 1 of the map: the picture's left (red) pixel.
    HostTextureAccess access;
    CSfillAccess(&access, inst, nullptr);
    access.objID = item(HOST_ITEM_OBJECT, "Card");
    access.polygon = 1;
    // A single vertex of weight 1 places the spot exactly at point 4's UV.
    access.vertCount = 1;
    access.verts[0] = 4;
    access.weights[0] = 1.0f;
    // Starts white, so red 1 and blue 0 show that the texture wrote the left pixel.
    double color[3] = {1, 1, 1};
    tf()->evaluateTexture(texture, &access, color);
    EXPECT_NEAR(color[0], 1.0, 1e-6);
    EXPECT_NEAR(color[2], 0.0, 1e-6);
    tf()->destroy(texture);

    // No object holds the surface: no texture.
    VavEvorovaInstance stray = *inst;
    stray.surface = &stray;
    EXPECT_EQ(CSmakeUVTexture(&stray, "Flat", dots), nullptr);
}

TEST_F(CelTextures, ATextureRemovedInTheEditorLeavesItsKeyAndMarksTheInstanceChanged)
{
    VavEvorovaInstance *inst = fresh();
    CelKey *key = CSgetCelKey(inst->celKeys, 2);
    key->texture = CScreateTexture(tx_contextFilt);
    inst->toneTexture = CScreateTexture(tx_contextTone);
    HostTextureID tone = inst->toneTexture;
    // Opens the editor on key 2's texture with the title "Zone 3".
    ASSERT_EQ(CSopenTextureEditor(inst, key->texture, "Zone 3"), 0);
    vhost::TextureEditorService *editors = vhost::TextureEditorService::current();
    ASSERT_NE(editors, nullptr);
    ASSERT_EQ(editors->editors().size(), 1u);
    const HostTxEditorID editor = editors->editors().front();
    EXPECT_EQ(editors->title(editor), "Zone 3");
    // Cleared so that only the update caused by the removal is counted.
    host.instanceUpdates().clear();
    ASSERT_EQ(editors->removeTexture(editor), 0);
    // Removal clears just the key's pointer; the tone texture must stay.
    EXPECT_EQ(key->texture, nullptr);
    EXPECT_EQ(inst->toneTexture, tone) << "the other texture stays";
    const auto updates = host.instanceUpdates().entries();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].className, "ShaderHandler");
    EXPECT_EQ(updates[0].instance, inst);

    // The same editor shows the tone texture next; removing it clears the tone texture.
    ASSERT_EQ(CSopenTextureEditor(inst, tone, "Tone"), 0);
    EXPECT_EQ(editors->editors().size(), 1u) << "one shared editor";
    ASSERT_EQ(editors->removeTexture(editor), 0);
    EXPECT_EQ(inst->toneTexture, nullptr);
    // After destruction the texture service reports no name for the ID.
    EXPECT_EQ(tf()->name(tone), nullptr) << "the texture is destroyed";
}

TEST_F(CelTextures, TheContextsAndTheEditorLiveFromTheFirstInstanceToTheLast)
{
    VavEvorovaInstance *inst = fresh();
    ASSERT_EQ(CSopenTextureEditor(inst, inst->toneTexture = CScreateTexture(tx_contextTone), "Tone"), 0);
    // Releasing this instance alone leaves the contexts, since the scene's shader instances still
    // live.
    release(inst);
    EXPECT_NE(tx_contextFilt, nullptr) << "the scene's instances still live";
    // Destroying every shader instance must tear down both contexts and close the editor.
    for (const vhost::ServerInstance *shader : host.instancesOf(vhost::HandlerKind::Shader))
        host.destroyInstance(*shader);
    EXPECT_EQ(tx_contextFilt, nullptr);
    EXPECT_EQ(tx_contextTone, nullptr);
    EXPECT_TRUE(vhost::TextureEditorService::current()->editors().empty());

    // A new instance creates the contexts again.
    VavEvorovaInstance *next = fresh();
    ASSERT_NE(tx_contextFilt, nullptr);
    ASSERT_NE(tx_contextTone, nullptr);
    HostTextureID key = CScreateTexture(tx_contextFilt);
    EXPECT_EQ(chooseInput(key, "Camera and Light Angle"), 0);
    // The key context refuses "CelShade", which the tone context offers.
    EXPECT_EQ(chooseInput(key, "CelShade"), -1);
    tf()->destroy(key);
    // A fresh instance's first key has no texture, so opening the editor on it fails with -1.
    EXPECT_EQ(CSopenTextureEditor(next, next->celKeys->texture, "None"), -1) << "no texture to show";
}

} // namespace
