// Texture contexts: a module's extra gradient inputs, their init / evaluate / cleanup callbacks
// (each init paired with one cleanup whatever ends the data's life), inputs shadowing the host's,
// destroyed contexts, copies into other contexts, callbacks that call back into the service, and
// evaluations on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "texture_test_util.h"

namespace {

using texture_test::textureFuncs;

// What a module keeps per gradient layer.
struct LayerRecord {
    // The input's index in the context's list, as passed to init.
    int input;
    // The time init received; evaluate returns it for "Distance".
    HostTime time;
    // "none" without an item, the map's name for "Weight Map", otherwise "item".
    std::string item;
};

// A module's side of a context: logs every callback and checks that data is freed once.
class FakeModule {
public:
    // tf_ is used only after callBackInto has set a texture.
    explicit FakeModule(HostTextureFuncs* tf) : tf_(tf) {}
    ~FakeModule() {
        // Frees any data still live when the module goes away; passing tests check that live() is
        // 0 before then.
        for (LayerRecord* record : live_) delete record;
    }

    // The callbacks of a context over inputs (the module answers by input name).
    HostTxtrContextFuncs funcs(const HostTxtrInput* inputs, int count) {
        // names_ maps an input index to its name, so with kInputs index 2 is "Weight Map"; a null
        // name becomes "" and never matches a known input. Calling funcs again replaces the table.
        names_.clear();
        for (int i = 0; i < count; ++i) names_.push_back(inputs[i].name ? inputs[i].name : "");
        HostTxtrContextFuncs f{};
        // userData lets the static callbacks reach this object.
        f.userData = this;
        f.inputInit = init;
        f.inputEvaluate = evaluate;
        f.inputCleanup = cleanup;
        return f;
    }

    // Swapping under the lock returns and clears the log, so each check sees only callbacks since
    // the previous call.
    std::vector<std::string> takeLog() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        out.swap(log_);
        return out;
    }
    size_t live() {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.size();
    }
    // Atomic because evaluate runs on several threads without taking the mutex.
    int evaluations() const { return evaluations_.load(); }
    // Once set, init and cleanup also call into the texture service on this texture.
    void callBackInto(HostTextureID texture) { probe_ = texture; }

private:
    static void* init(void* userData, int input, HostItemID item, HostTime time) {
        auto& self = *static_cast<FakeModule*>(userData);
        if (self.probe_) self.tf_->firstLayer(self.probe_);  // calls back into the service
        // "Weight Map" picks a vertex map: its item is the map's name.
        const bool byName = self.name(input) == "Weight Map";
        // For example the item "weights" on Weight Map gives "weights", &host on Distance gives
        // "item", and no item gives "none".
        const std::string itemText = !item ? "none" : byName ? static_cast<const char*>(item) : "item";
        // Allocated outside the lock and kept in live_ until a cleanup hands it back.
        auto* record = new LayerRecord{input, time, itemText};
        std::lock_guard<std::mutex> lock(self.mutex_);
        self.live_.push_back(record);
        char line[96];
        // %g prints 1.5 as "1.5" and 2.0 as "2", which the expected logs rely on.
        std::snprintf(line, sizeof line, "init %d %s %g", input, itemText.c_str(), time);
        self.log_.push_back(line);
        return record;
    }
    static double evaluate(void* userData, int input, void* layerData, const HostTextureAccess* access) {
        auto& self = *static_cast<FakeModule*>(userData);
        // Counted on every call, whichever input is asked for.
        ++self.evaluations_;
        const auto* record = static_cast<const LayerRecord*>(layerData);
        const std::string name = self.name(input);
        // Bump reads the access record, Distance gives init's time, Weight Map the length of the
        // map's name, and any other name, such as Slope, the double behind access->userData or
        // else 0.25; a missing layer record gives -1.
        if (name == "Bump") return access->bump;
        if (name == "Distance") return record ? record->time : -1.0;  // what init saw
        if (name == "Weight Map") return record ? static_cast<double>(record->item.size()) : -1.0;
        return access->userData ? *static_cast<const double*>(access->userData) : 0.25;
    }
    std::string name(int input) const {
        // An index outside the table gives "", which matches no input.
        return input >= 0 && input < static_cast<int>(names_.size()) ? names_[input] : "";
    }
    static void cleanup(void* userData, int input, void* layerData) {
        auto& self = *static_cast<FakeModule*>(userData);
        // Like init, touches the service when a probe texture is set.
        if (self.probe_) self.tf_->name(self.probe_);
        auto* record = static_cast<LayerRecord*>(layerData);
        std::lock_guard<std::mutex> lock(self.mutex_);
        // Data not handed out by init, or cleaned up twice, is logged as unknown and not deleted,
        // so a double cleanup shows in the log rather than as a double free.
        const auto found = std::find(self.live_.begin(), self.live_.end(), record);
        self.log_.push_back(found == self.live_.end() ? "cleanup of unknown data"
                                                      : "cleanup " + std::to_string(input) + " " + record->item);
        if (found != self.live_.end()) {
            self.live_.erase(found);
            delete record;
        }
    }

    HostTextureFuncs* tf_;
    std::vector<std::string> names_;
    HostTextureID probe_ = nullptr;
    // Guards log_ and live_, which init and cleanup change.
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::vector<LayerRecord*> live_;
    std::atomic<int> evaluations_{0};
};

// Indices 0 to 3 are Bump, Distance, Weight Map and Slope; the numbers in the logs below ("init
// 1", "cleanup 2") are these positions.
const HostTxtrInput kInputs[] = {
    {"Bump", 0.0, 1.0, 2, 4, -1},
    {"Distance", 0.0, 10.0, 3, 4, 0},
    {"Weight Map", -1.0, 1.0, 4, 4, 4},
    {"Slope", 0.0, 1.0, 2, 12, -1},  // shadows the host's input of that name
};

class TextureContextTest : public ::testing::Test {
protected:
    // Resets the module's name table to these inputs before the context is made.
    HostTxtrContextID makeContext(FakeModule& module, const HostTxtrInput* inputs = kInputs, int count = 4) {
        const HostTxtrContextFuncs funcs = module.funcs(inputs, count);
        return tf->contextCreate(inputs, count, &funcs);
    }
    // The EXPECT prints the input name when the host refuses it, and the layer is returned either
    // way.
    HostTexLayerID gradient(HostTextureID texture, const char* input) {
        HostTexLayerID layer = tf->addLayer(texture, HOST_TXLAYER_GRADIENT);
        EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_GRADIENT_INPUT, &input), 0) << input;
        return layer;
    }
    // Only the first channel is read; the zeroed array means an untouched result reads 0.
    double evaluate(HostTextureID texture, const HostTextureAccess* access = nullptr) {
        double color[3] = {0, 0, 0};
        tf->evaluateTexture(texture, access, color);
        return color[0];
    }

    // Declared before tf, so the host exists when textureFuncs() is called.
    vhost::Host host;
    HostTextureFuncs* tf = textureFuncs();
    FakeModule module{tf};
};

TEST_F(TextureContextTest, BadArgumentsMakeNoContext) {
    const HostTxtrContextFuncs funcs = module.funcs(kInputs, 4);
    const HostTxtrInput unnamed[] = {{nullptr, 0, 1, 0, 0, -1}};
    const HostTxtrInput twice[] = {{"A", 0, 1, 0, 0, -1}, {"A", 0, 1, 0, 0, -1}};
    EXPECT_EQ(tf->contextCreate(kInputs, 4, nullptr), nullptr);
    EXPECT_EQ(tf->contextCreate(nullptr, 2, &funcs), nullptr);
    EXPECT_EQ(tf->contextCreate(kInputs, -1, &funcs), nullptr);
    EXPECT_EQ(tf->contextCreate(unnamed, 1, &funcs), nullptr);
    EXPECT_EQ(tf->contextCreate(twice, 2, &funcs), nullptr) << "names are unique in a context";
    EXPECT_NE(tf->contextCreate(nullptr, 0, &funcs), nullptr) << "no inputs is allowed";
    // Null and a pointer that is no context are both ignored.
    tf->contextDestroy(nullptr);
    tf->contextDestroy(&host);  // unknown: nothing happens
}

TEST_F(TextureContextTest, ContextInputsFeedGradientsAndShadowTheHostsOwn) {
    // A copy of kInputs whose first name lives in a string the test later overwrites.
    std::vector<HostTxtrInput> inputs(kInputs, kInputs + 4);
    std::string renamed = "Bump";
    inputs[0].name = renamed.c_str();
    HostTxtrContextID context = makeContext(module, inputs.data());
    renamed = "changed";  // the context keeps its own copy of the names
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "bump", context);
    EXPECT_EQ(tf->context(texture), context);
    HostTexLayerID bump = gradient(texture, "Bump");
    double range[2];
    // The layer's range comes from the input: Bump's ends at 1.0.
    ASSERT_EQ(tf->getParam(bump, HOST_TXTAG_GRADIENT_RANGE, range), 0);
    EXPECT_EQ(range[1], 1.0);
    HostTextureAccess access{};
    access.bump = 0.3;
    // Bump 0.3 inside a 0 to 1 range evaluates to 0.3.
    EXPECT_NEAR(evaluate(texture, &access), 0.3, 1e-12);
    EXPECT_EQ(evaluate(texture), 0.0) << "no access record: the input sees zeros";

    // "Slope" is the context's: its evaluate sees the caller's user data.
    tf->removeLayer(bump);
    gradient(texture, HOST_TXINPUT_SLOPE);
    const double handed = 0.8;
    access.userData = const_cast<double*>(&handed);
    access.wNorm[0] = 1.0;  // the host's slope would be pi / 2 here
    EXPECT_NEAR(evaluate(texture, &access), 0.8, 1e-12);

    HostTextureID plain = tf->create(HOST_TEXTURE_SCALAR, "plain", nullptr);
    const char* bumpName = "Bump";
    EXPECT_EQ(tf->setParam(tf->addLayer(plain, HOST_TXLAYER_GRADIENT), HOST_TXTAG_GRADIENT_INPUT, &bumpName), -1)
        << "a texture without the context does not offer its inputs";
}

TEST_F(TextureContextTest, NewTimeInitsEachContextGradientAndEveryInitIsCleanedUpOnce) {
    HostTxtrContextID context = makeContext(module);
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "timed", context);
    HostTexLayerID distance = gradient(texture, "Distance");
    // Any non-null pointer serves as an item here; init only logs "item".
    HostItemID item = &host;
    ASSERT_EQ(tf->setParam(distance, HOST_TXTAG_GRADIENT_ITEM, &item), 0);
    HostTexLayerID weights = gradient(texture, "Weight Map");
    char mapName[] = "weights";
    const char* mapNamePointer = mapName;
    ASSERT_EQ(tf->setParam(weights, HOST_TXTAG_GRADIENT_ITEM, &mapNamePointer), 0);
    std::strcpy(mapName, "changed");  // the name was copied
    const char* kept = nullptr;
    ASSERT_EQ(tf->getParam(weights, HOST_TXTAG_GRADIENT_ITEM, &kept), 0);
    EXPECT_STREQ(kept, "weights");
    gradient(texture, HOST_TXINPUT_X);  // a host input: no callbacks
    EXPECT_TRUE(module.takeLog().empty()) << "nothing before the first newTime";

    // The first newTime inits Distance (1) and Weight Map (2) in layer order, with the host's X
    // input getting no callback.
    tf->newTime(texture, 1.5, 45);
    EXPECT_EQ(module.takeLog(), (std::vector<std::string>{"init 1 item 1.5", "init 2 weights 1.5"}));
    // A later newTime cleans up all earlier data before the new inits.
    tf->newTime(texture, 2.0, 60);
    EXPECT_EQ(module.takeLog(), (std::vector<std::string>{"cleanup 1 item", "cleanup 2 weights", "init 1 item 2",
                                                          "init 2 weights 2"}));
    // Removing a layer cleans up its data at once, without waiting for newTime.
    tf->removeLayer(weights);
    EXPECT_EQ(module.takeLog(), (std::vector<std::string>{"cleanup 2 weights"}));

    // Setting the same item again still cleans up.
    ASSERT_EQ(tf->setParam(distance, HOST_TXTAG_GRADIENT_ITEM, &item), 0);
    EXPECT_EQ(module.takeLog(), (std::vector<std::string>{"cleanup 1 item"})) << "a new item drops the data";
    tf->newTime(texture, 3.0, 90);
    EXPECT_EQ(module.takeLog(), (std::vector<std::string>{"init 1 item 3"}));
    const char* bump = "Bump";
    ASSERT_EQ(tf->setParam(distance, HOST_TXTAG_GRADIENT_INPUT, &bump), 0);
    EXPECT_EQ(module.takeLog(), (std::vector<std::string>{"cleanup 1 item"})) << "so does a new input";

    tf->newTime(texture, 4.0, 120);
    module.takeLog();
    // The "0 none" cleanup shows the layer is now on Bump and kept no item after the input
    // changed.
    tf->destroy(texture);
    EXPECT_EQ(module.takeLog(), (std::vector<std::string>{"cleanup 0 none"}));
    EXPECT_EQ(module.live(), 0u);
}

TEST_F(TextureContextTest, LoadingReplacedLayersAndDestroyingTheContextCleanUp) {
    HostTxtrContextID context = makeContext(module);
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "loaded", context);
    gradient(texture, "Distance");
    // Saved before any newTime, so the data holds just the Distance gradient.
    const std::string saved = texture_test::encode(texture_test::Encoding::Binary,
                                                   [&](const HostSaveState& state) { tf->save(texture, &state); });
    tf->newTime(texture, 1.0, 30);
    module.takeLog();
    texture_test::Decoded decoded(texture_test::Encoding::Binary, saved);
    // Loading replaces the layer, which cleans up the data from the newTime at 1.0.
    ASSERT_EQ(tf->load(texture, decoded.state()), 0);
    EXPECT_EQ(module.takeLog(), (std::vector<std::string>{"cleanup 1 none"}));
    tf->newTime(texture, 2.0, 60);
    EXPECT_EQ(module.takeLog(), (std::vector<std::string>{"init 1 none 2"})) << "the loaded layer is on the input";
    EXPECT_NEAR(evaluate(texture), 0.2, 1e-12) << "what init saw reaches the evaluation: time 2 of 0-10";

    HostTextureID other = tf->create(HOST_TEXTURE_SCALAR, "other", context);
    HostTexLayerID bump = gradient(other, "Bump");
    tf->newTime(other, 2.0, 60);
    module.takeLog();
    // Destroying the context cleans up data on every texture made in it: the loaded Distance layer
    // (1) and the other's Bump layer (0).
    tf->contextDestroy(context);
    EXPECT_EQ(module.takeLog(), (std::vector<std::string>{"cleanup 1 none", "cleanup 0 none"}));
    EXPECT_EQ(module.live(), 0u);

    // Afterwards: the gradients give their bar's start, the host's inputs still work, and the
    // context's inputs are no longer offered.
    const double range[2] = {0.25, 1.0};
    // If Bump still evaluated, 0.9 in 0.25..1.0 would give (0.9 - 0.25) / 0.75, about 0.867; 0.0
    // shows it no longer does.
    ASSERT_EQ(tf->setParam(bump, HOST_TXTAG_GRADIENT_RANGE, range), 0);
    HostTextureAccess access{};
    access.bump = 0.9;
    EXPECT_EQ(evaluate(other, &access), 0.0) << "black at the bar's start";
    const char* bumpName = "Bump";
    // The context's names are refused now, while a host input is still accepted.
    EXPECT_EQ(tf->setParam(bump, HOST_TXTAG_GRADIENT_INPUT, &bumpName), -1);
    const char* previous = HOST_TXINPUT_PREVIOUS_LAYER;
    EXPECT_EQ(tf->setParam(bump, HOST_TXTAG_GRADIENT_INPUT, &previous), 0);
    EXPECT_EQ(tf->context(other), context) << "the texture still names the context it was made in";
    tf->newTime(other, 3.0, 90);
    tf->destroy(other);
    tf->destroy(texture);
    // With the context gone, newTime and destroy make no more callbacks.
    EXPECT_TRUE(module.takeLog().empty());
}

TEST_F(TextureContextTest, CopiesFindTheirInputsByNameInTheNewContext) {
    FakeModule second(tf);
    // Bump is index 1 here but index 0 in the first context.
    const HostTxtrInput reordered[] = {{"Distance", 0.0, 10.0, 3, 4, 0}, {"Bump", 0.0, 1.0, 2, 4, -1}};
    HostTxtrContextID first = makeContext(module);
    HostTxtrContextID other = makeContext(second, reordered, 2);
    HostTextureID texture = tf->create(HOST_TEXTURE_COLOR, "original", first);
    HostTexLayerID image = tf->addLayer(texture, HOST_TXLAYER_IMAGE);
    vhost::Image picture;
    picture.name = "copied";
    picture.width = picture.height = 1;
    picture.pixels = {10, 20, 30};
    HostImageID listed = &host.scene().addImage(std::move(picture));
    ASSERT_EQ(tf->setParam(image, HOST_TXTAG_IMAGE, &listed), 0);
    const double range[2] = {0.5, 0.9};
    // Bump 0.7 in this range gives (0.7 - 0.5) / (0.9 - 0.5) = 0.5.
    ASSERT_EQ(tf->setParam(gradient(texture, "Bump"), HOST_TXTAG_GRADIENT_RANGE, range), 0);

    HostTextureID copy = tf->copy(texture, other);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, texture);
    EXPECT_STREQ(tf->name(copy), "original");
    EXPECT_EQ(tf->context(copy), other);
    EXPECT_EQ(texture_test::describeTexture(tf, copy), texture_test::describeTexture(tf, texture));
    HostImageID copiedImage = nullptr;
    ASSERT_EQ(tf->getParam(tf->firstLayer(copy), HOST_TXTAG_IMAGE, &copiedImage), 0);
    EXPECT_EQ(copiedImage, listed) << "copies keep their pictures";

    HostTextureAccess access{};
    access.bump = 0.7;
    const int before = second.evaluations();
    double color[3] = {0, 0, 0};
    tf->evaluateTexture(copy, &access, color);
    EXPECT_NEAR(color[0], 0.5, 1e-12) << "(0.7 - 0.5) / (0.9 - 0.5)";
    EXPECT_EQ(second.evaluations(), before + 1) << "the new context's callbacks, at its own index";

    // The copy keeps its layers, but with no context nothing evaluates Bump.
    HostTextureID orphan = tf->copy(texture, nullptr);
    color[0] = 0;
    tf->evaluateTexture(orphan, &access, color);
    EXPECT_EQ(color[0], 0.0) << "no context: the bar's start";
    // &host is not a texture, so no copy is made.
    EXPECT_EQ(tf->copy(&host, other), nullptr);
    tf->destroy(texture);
    EXPECT_NE(tf->name(copy), nullptr) << "a copy lives on its own";
}

TEST_F(TextureContextTest, CallbacksMayCallBackIntoTheService) {
    HostTxtrContextID context = makeContext(module);
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "reentrant", context);
    gradient(texture, "Distance");
    module.callBackInto(texture);
    tf->newTime(texture, 1.0, 30);
    tf->newTime(texture, 2.0, 60);
    tf->destroy(texture);
    // Two inits and two cleanups: the calls back into the service neither block nor add or lose
    // callbacks.
    EXPECT_EQ(module.takeLog().size(), 4u);
    EXPECT_EQ(module.live(), 0u);
}

TEST_F(TextureContextTest, ContextInputsEvaluateOnSeveralThreads) {
    HostTxtrContextID context = makeContext(module);
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "threads", context);
    gradient(texture, "Bump");
    gradient(texture, "Distance");
    // Init runs once before the threads start, so the threads only evaluate.
    tf->newTime(texture, 5.0, 150);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                HostTextureAccess access{};
                // Each thread uses another bump value, yet the result stays 0.5 because Distance
                // is the top layer.
                access.bump = 0.1 * t;
                double color[3] = {0, 0, 0};
                tf->evaluateTexture(texture, &access, color);
                if (std::fabs(color[0] - 0.5) > 1e-12) ++wrong;  // the top layer: time 5 of 10
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // 600 evaluations, each calling both context inputs: 3 × 200 × 2 = 1200.
    EXPECT_EQ(module.evaluations(), 3 * 200 * 2);
}

}  // namespace
