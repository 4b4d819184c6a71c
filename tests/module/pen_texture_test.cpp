// The image filter's pen-image textures over a render: made by the flags call for the active
// outline layers, gone after the scene's last frame or with the instance, and nothing made
// without the texture service.
#include <gtest/gtest.h>

#include "module_fixture.h"
#include "zazodezive/layer.h"
#include "zazodezive/pen_tex.h"
#include "zazodezive/toon.h"

namespace {

class PenTextureTest : public ModuleTest {
protected:
    // Creates an image filter instance and takes the image handler just registered. The instance's
    // layer 0 is an outline layer, made an Image pen over a 1 x 1 opaque black image.
    void SetUp() override
    {
        ModuleTest::SetUp();
        inst = static_cast<TTInstance *>(create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive"));
        filter = &handlers.back()->image;
        pen = host.addImage("pen.png");
        host.imagePixels[pen] = {1, 1, false, {0, 0, 0, 255}};
        edge(0)->penType = TT_PEN_IMAGE;
        edge(0)->penImage = pen;
    }

    EdgeLayerData *edge(int position)
    {
        // Casts without checking the layer type, so it is only for outline layers.
        return static_cast<EdgeLayerData *>(GetLayer(inst, position)->data);
    }

    // The filter's process call for frame, with a frame of no pixels: only the texture
    // bookkeeping around the drawing is seen.
    void process(HostFrame frame)
    {
        // Every field but the frame stays zero.
        HostFilterAccess access{};
        access.frame = frame;
        filter->process(inst, &access);
    }

    TTInstance *inst = nullptr;
    HostImageFilterHandler *filter = nullptr;
    HostImageID pen = nullptr;
};

TEST_F(PenTextureTest, FlagsMakeOneTextureForEachActiveOutlineLayer)
{
    ASSERT_NE(AddLayer(inst, TT_LAYER_EDGE, 1), nullptr);
    ASSERT_NE(AddLayer(inst, TT_LAYER_TONE, 2), nullptr);
    // Layer 1 is a switched-off outline layer and layer 2 a tone layer; neither should get a
    // texture.
    GetLayer(inst, 1)->enabled = 0;
    edge(0)->texAntialias = 1;
    edge(0)->texAAStrength = 0.5f;
    edge(0)->pixelBlending = 1;

    EXPECT_NE(inst->textureFuncs, nullptr) << "looked up when the instance is made";
    filter->flags(inst);
    ASSERT_EQ(host.textures.size(), 1u);
    ASSERT_NE(edge(0)->penTexture, nullptr);
    EXPECT_EQ(edge(1)->penTexture, nullptr) << "a switched-off layer gets none";
    EXPECT_EQ(host.textures[0]->name, "Layer1");
    const FakeHost::TexLayer *layer = host.texLayer(edge(0)->penTexLayer);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->image, pen);
    EXPECT_EQ(layer->antialias, 1);
    EXPECT_EQ(layer->aaStrength, 0.5);
    EXPECT_EQ(layer->pixelBlend, 1);

    // Made anew on every call; a layer switched off since gives its texture up.
    filter->flags(inst);
    EXPECT_EQ(host.textures.size(), 1u);
    // Two textures made and one left means the second call destroyed the first.
    EXPECT_EQ(host.texturesCreated, 2);
    GetLayer(inst, 0)->enabled = 0;
    GetLayer(inst, 1)->enabled = 1;
    filter->flags(inst);
    EXPECT_EQ(edge(0)->penTexture, nullptr);
    ASSERT_NE(edge(1)->penTexture, nullptr);
    EXPECT_EQ(host.textures.size(), 1u);
    EXPECT_EQ(host.texLayer(edge(1)->penTexLayer)->image, nullptr) << "a Circle pen's layer has no image";
}

TEST_F(PenTextureTest, TexturesGoAfterTheScenesLastFrame)
{
    struct Case {
        // The last rendered frame is the largest of start, start + step, and so on, that is not
        // past the end: with step 4 from 1 to 10 that is 9.
        HostFrame end, step, frame;
        bool layerOn;
        bool kept;
    } cases[] = {
        {10, 1, 9, true, true},    {10, 1, 10, true, false}, {10, 4, 5, true, true},
        {10, 4, 9, true, false},   // 1, 5, 9: nine is the last one rendered
        {10, 0, 10, true, false},  // a step of 0 counts as 1
        {10, 1, 10, false, false}, // no layer drawn, still the last frame
    };
    for (const Case &c : cases) {
        // Each case rebuilds the texture with the layer on, then sets the layer as the case wants
        // for the process call.
        host.scene.frameStart = 1;
        host.scene.frameEnd = c.end;
        host.scene.frameStep = c.step;
        GetLayer(inst, 0)->enabled = 1;
        filter->flags(inst);
        ASSERT_EQ(host.textures.size(), 1u);
        GetLayer(inst, 0)->enabled = c.layerOn ? 1 : 0;
        // Processing the last rendered frame frees the textures, even when no layer was drawn.
        process(c.frame);
        EXPECT_EQ(host.textures.size(), c.kept ? 1u : 0u) << "frame " << c.frame << " of " << c.end;
        EXPECT_EQ(edge(0)->penTexture != nullptr, c.kept);
    }
}

TEST_F(PenTextureTest, WithoutTheSceneServiceTexturesWaitForTheInstancesEnd)
{
    host.scene.frameEnd = 1;
    // Without scene info the last frame is unknown, so the texture stays until the instance is
    // destroyed.
    host.remove(HOST_SCENEINFO_NAME);
    filter->flags(inst);
    process(1);
    EXPECT_EQ(host.textures.size(), 1u);
    destroy(inst);
    EXPECT_TRUE(host.textures.empty());
}

TEST_F(PenTextureTest, ARenderStoppedEarlyLeavesNoTextureWhenTheFilterGoes)
{
    host.scene.frameEnd = 48;
    filter->flags(inst);
    process(1);
    ASSERT_EQ(host.textures.size(), 1u);
    // Destroying the instance frees a texture that no last frame released.
    destroy(inst);
    EXPECT_TRUE(host.textures.empty());
}

TEST_F(PenTextureTest, CopiedOverLayersGiveTheirTexturesUp)
{
    auto *other = static_cast<TTInstance *>(create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive"));
    filter->flags(inst);
    filter->flags(other);
    ASSERT_EQ(host.textures.size(), 2u);
    // Copies other into inst. inst's old layers give their texture up, and the copied layer has
    // none until the next flags call.
    ASSERT_EQ(handlers.back()->inst.copy(inst, other), nullptr);
    EXPECT_EQ(host.textures.size(), 1u) << "only the copy source's texture is left";
    EXPECT_EQ(edge(0)->penTexture, nullptr);
    filter->flags(inst);
    EXPECT_EQ(host.textures.size(), 2u);
}

TEST_F(PenTextureTest, ADeletedLayerGivesItsTextureUp)
{
    ASSERT_NE(AddLayer(inst, TT_LAYER_EDGE, 1), nullptr);
    edge(1)->penType = TT_PEN_IMAGE;
    edge(1)->penImage = pen;
    filter->flags(inst);
    ASSERT_EQ(host.textures.size(), 2u);
    // Deleting layer 1 frees only that layer's texture.
    ASSERT_EQ(DelLayer(inst, 1), 1);
    EXPECT_EQ(host.textures.size(), 1u);
    EXPECT_NE(edge(0)->penTexture, nullptr) << "the other layer keeps its own";
}

TEST_F(PenTextureTest, WithoutTheTextureServiceNothingIsMadeAndTheBuffersAreAskedAlike)
{
    edge(0)->bufferBorder = 1;
    edge(0)->bufferSource = 6;   // shading
    // The buffer mask with the texture service present, kept for the comparison below.
    const unsigned int mask = filter->flags(inst);
    destroy(inst);
    host.remove(HOST_TEXTUREFUNCS_NAME);
    inst = static_cast<TTInstance *>(create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive"));
    EXPECT_EQ(inst->textureFuncs, nullptr);
    // The new instance has fresh layers, so the same settings are set again.
    edge(0)->penType = TT_PEN_IMAGE;
    edge(0)->penImage = pen;
    edge(0)->bufferBorder = 1;
    edge(0)->bufferSource = 6;
    EXPECT_EQ(filter->flags(inst), mask);
    EXPECT_EQ(edge(0)->penTexture, nullptr);
    process(1);
    // The count holds only the first instance's texture; processing without the service makes
    // none.
    EXPECT_EQ(host.texturesCreated, 1) << "only the first instance's";
}

}  // namespace
