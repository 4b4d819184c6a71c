// "Envelope Functions" and "VParm Functions": nested envelope groups, variant parameters with a
// value, an envelope of linear keys and a scalar texture in their context, copies, evaluation on
// several threads, save and load through both block encodings with cut data, and unknown IDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

#include "host/services/vparm_service.h"
#include "texture_test_util.h"

namespace {

using texture_test::Decoded;
using texture_test::encode;
using texture_test::Encoding;
using texture_test::textureFuncs;

// Both tables are looked up through the static global lookup; the fixture runs these only after
// its own host member has been built.
HostEnvelopeFuncs* envelopeFuncs() {
    return static_cast<HostEnvelopeFuncs*>(vhost::Host::globalLookup(HOST_ENVELOPEFUNCS_NAME, HOST_GLOBAL_TRANSIENT));
}
HostVParmFuncs* vparmFuncs() {
    return static_cast<HostVParmFuncs*>(vhost::Host::globalLookup(HOST_VPARMFUNCS_NAME, HOST_GLOBAL_TRANSIENT));
}

// Gives each test a fresh host, the envelope, VParm and texture tables, and the VParmService
// object for checks the tests read directly, such as a group's parent or a parameter's stored
// envelope.
class VParmServiceTest : public ::testing::Test {
protected:
    // A texture over the parameter that adds add where its checker is full (at the origin).
    HostTextureID addingTexture(HostVParmID parm, double add) {
        // With an add blend and a grey colour of add, a spot where the checker is full raises the
        // parameter's value by add; for example, value 0.5 and add 0.25 evaluate to 0.75 at the
        // origin.
        HostTextureID texture = vf->addTexture(parm);
        HostTexLayerID layer = tf->addLayer(texture, HOST_TXLAYER_PROCEDURAL);
        const double color[3] = {add, add, add};
        const int mode = HOST_TXBLEND_ADD;
        EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_COLOR, color), 0);
        EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_BLEND, &mode), 0);
        return texture;
    }

    // Declared first because members initialize in declaration order, so the host exists before
    // the lookups in the initializers below run.
    vhost::Host host;
    HostTextureFuncs* tf = textureFuncs();
    HostEnvelopeFuncs* ef = envelopeFuncs();
    HostVParmFuncs* vf = vparmFuncs();
    // The live host's service object, used for inspection calls (groupParent, groupOf, parmName,
    // parmKind, envelope, liveGroups) that the tests read directly.
    vhost::VParmService* service = vhost::VParmService::current();
};

TEST_F(VParmServiceTest, GroupsNestAndTakeTheirParametersWithThemNoFurther) {
    ASSERT_TRUE(ef && vf && service);
    // A writable buffer is changed right after createGroup, so the later groupName check shows
    // that the group kept its own copy of the name rather than the caller's pointer.
    char name[] = "Veltor::VavEvorova0";
    HostEnvGroupID outer = ef->createGroup(nullptr, name);
    name[0] = 'X';
    HostEnvGroupID inner = ef->createGroup(outer, "inner");
    HostEnvGroupID innermost = ef->createGroup(inner, "innermost");
    HostEnvGroupID sibling = ef->createGroup(nullptr, "sibling");
    ASSERT_TRUE(outer && inner && innermost && sibling);
    EXPECT_STREQ(ef->groupName(outer), "Veltor::VavEvorova0") << "the name is copied";
    EXPECT_EQ(service->groupParent(innermost), inner);
    // A null name is refused, and so is a parent that is not a group ID; the host's address serves
    // as such a foreign ID.
    EXPECT_EQ(ef->createGroup(nullptr, nullptr), nullptr);
    EXPECT_EQ(ef->createGroup(&host, "orphan"), nullptr) << "an unknown parent";

    HostVParmID parm = vf->create(HOST_VPARM_FLOAT, "buffer", innermost, nullptr);
    ASSERT_EQ(vf->setValue(parm, 0.75), 0);
    EXPECT_EQ(service->groupOf(parm), innermost);
    // Destroying the middle group takes innermost with it but leaves outer and sibling, which is
    // why two groups remain at the end; the parameter only loses its group.
    ef->destroyGroup(inner);
    EXPECT_EQ(ef->groupName(inner), nullptr);
    EXPECT_EQ(ef->groupName(innermost), nullptr) << "nested groups go with it";
    EXPECT_STREQ(ef->groupName(outer), "Veltor::VavEvorova0");
    EXPECT_STREQ(ef->groupName(sibling), "sibling");
    EXPECT_EQ(service->groupOf(parm), nullptr);
    EXPECT_EQ(vf->evaluate(parm, 0.0, nullptr), 0.75) << "the parameter stays usable";
    ef->destroyGroup(inner);  // twice: nothing happens
    ef->destroyGroup(nullptr);
    EXPECT_EQ(service->liveGroups(), 2);
}

TEST_F(VParmServiceTest, ANewParameterHoldsZeroWithoutEnvelopeOrTexture) {
    HostVParmID parm = vf->create(HOST_VPARM_PERCENT, "VavEvorovaBuffer", nullptr, nullptr);
    ASSERT_NE(parm, nullptr);
    double value = -1;
    ASSERT_EQ(vf->getValue(parm, &value), 0);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(vf->texture(parm), nullptr);
    EXPECT_EQ(service->parmName(parm), "VavEvorovaBuffer");
    EXPECT_EQ(service->parmKind(parm), HOST_VPARM_PERCENT);
    // Kinds 2 and -1 give no parameter, whereas a null name or an unknown group is accepted below.
    EXPECT_EQ(vf->create(2, "bad", nullptr, nullptr), nullptr);
    EXPECT_EQ(vf->create(-1, "bad", nullptr, nullptr), nullptr);
    HostVParmID loose = vf->create(HOST_VPARM_FLOAT, nullptr, &host, nullptr);
    ASSERT_NE(loose, nullptr) << "an unknown group counts as none";
    EXPECT_EQ(service->groupOf(loose), nullptr);
    // A NaN value is refused with -1, and so is a null output pointer for getValue.
    EXPECT_EQ(vf->setValue(parm, std::nan("")), -1);
    EXPECT_EQ(vf->getValue(parm, nullptr), -1);
}

TEST_F(VParmServiceTest, EnvelopesAreLinearBetweenKeysAndHoldBeyondThem) {
    HostVParmID parm = vf->create(HOST_VPARM_FLOAT, "keyed", nullptr, nullptr);
    ASSERT_EQ(vf->setValue(parm, 9.0), 0);
    // Given out of order; two keys at time 2 (the later one given wins from then on).
    const HostEnvKey keys[] = {{2.0, 10.0}, {0.0, 0.0}, {1.0, 4.0}, {2.0, 20.0}, {4.0, 0.0}};
    // Sorted by time the keys are (0,0) (1,4) (2,10) (2,20) (4,0). Between 1 and 2 the line runs
    // toward the earlier key at 2, so 1.5 gives 4 + 0.5*(10-4) = 7. From 2 on the later key rules:
    // 2 gives 20 and 3 gives 20 + 0.5*(0-20) = 10. Outside the keys the end values hold.
    ASSERT_EQ(vf->setEnvelope(parm, keys, 5), 0);
    struct Case {
        double time, value;
    } cases[] = {{-5.0, 0.0}, {0.0, 0.0}, {0.5, 2.0}, {1.0, 4.0}, {1.5, 7.0}, {2.0, 20.0},
                 {3.0, 10.0}, {4.0, 0.0}, {100.0, 0.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(vf->evaluate(parm, c.time, nullptr), c.value) << c.time;

    // Each refused call returns -1 and leaves the five-key envelope in place: a NaN value, a null
    // array with a nonzero count, and a negative count.
    const HostEnvKey bad[] = {{0.0, std::nan("")}};
    EXPECT_EQ(vf->setEnvelope(parm, bad, 1), -1);
    EXPECT_EQ(vf->setEnvelope(parm, nullptr, 2), -1);
    EXPECT_EQ(vf->setEnvelope(parm, keys, -1), -1);
    EXPECT_EQ(vf->evaluate(parm, 1.5, nullptr), 7.0) << "refused envelopes change nothing";
    // A null array with count 0 is accepted and clears the keys, so evaluation falls back to the
    // plain value 9 set above.
    ASSERT_EQ(vf->setEnvelope(parm, nullptr, 0), 0);
    EXPECT_EQ(vf->evaluate(parm, 1.5, nullptr), 9.0) << "no keys: the plain value";
}

TEST_F(VParmServiceTest, TheTextureIsEvaluatedOverTheValue) {
    const HostTxtrInput inputs[] = {{"Bump", 0, 1, 2, 4, -1}};
    HostTxtrContextFuncs funcs{};
    // A context with one input and a zeroed function table is enough for the parameter's texture
    // to be created in it.
    HostTxtrContextID context = tf->contextCreate(inputs, 1, &funcs);
    HostVParmID parm = vf->create(HOST_VPARM_FLOAT, "textured", nullptr, context);
    ASSERT_EQ(vf->setValue(parm, 0.5), 0);
    HostTextureID texture = addingTexture(parm, 0.25);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(vf->addTexture(parm), texture) << "one texture per parameter";
    EXPECT_EQ(vf->texture(parm), texture);
    EXPECT_EQ(tf->context(texture), context) << "made in the parameter's context";
    EXPECT_STREQ(tf->name(texture), "textured");

    // The plain 0.5 plus 0.25 from the adding layer at the origin, where the checker is full.
    EXPECT_DOUBLE_EQ(vf->evaluate(parm, 0.0, nullptr), 0.75);
    HostTextureAccess outside{};
    outside.oPos[0] = 1.5;  // where the checker is 0
    EXPECT_DOUBLE_EQ(vf->evaluate(parm, 0.0, &outside), 0.5);
    const double blue[3] = {0.0, 0.0, 1.0};  // scalar: only its luminance counts
    ASSERT_EQ(tf->setParam(tf->firstLayer(texture), HOST_TXTAG_COLOR, blue), 0);
    // Blue (0,0,1) has luminance 0.114, so the sum becomes 0.614.
    EXPECT_NEAR(vf->evaluate(parm, 0.0, nullptr), 0.5 + 0.114, 1e-12);

    // Removing destroys the texture, which is why its name reads back null, and evaluation returns
    // to the plain value.
    vf->removeTexture(parm);
    EXPECT_EQ(vf->texture(parm), nullptr);
    EXPECT_EQ(tf->name(texture), nullptr) << "removed means destroyed";
    EXPECT_EQ(vf->evaluate(parm, 0.0, nullptr), 0.5);

    addingTexture(parm, 0.1);
    HostTextureID last = vf->texture(parm);
    // Destroying the parameter destroys its texture too; evaluating the dead ID afterwards gives
    // 0.
    vf->destroy(parm);
    EXPECT_EQ(tf->name(last), nullptr) << "the texture goes with its parameter";
    EXPECT_EQ(vf->evaluate(parm, 0.0, nullptr), 0.0);
}

TEST_F(VParmServiceTest, CopiesTakeValueEnvelopeAndTheirOwnTexture) {
    HostVParmID from = vf->create(HOST_VPARM_FLOAT, "from", nullptr, nullptr);
    HostVParmID to = vf->create(HOST_VPARM_PERCENT, "to", nullptr, nullptr);
    ASSERT_EQ(vf->setValue(from, 0.2), 0);
    const HostEnvKey keys[] = {{0.0, 0.0}, {1.0, 1.0}};
    ASSERT_EQ(vf->setEnvelope(from, keys, 2), 0);
    HostTextureID fromTexture = addingTexture(from, 0.5);
    HostTextureID oldTexture = addingTexture(to, 0.1);
    // The copy takes the value 0.2, the envelope and a new texture of its own, destroys the
    // target's old texture, and keeps the target's name and kind. At time 0.5 the envelope gives
    // 0.5, halfway between (0,0) and (1,1), and the copied layer adds 0.5, giving 1.0.
    ASSERT_EQ(vf->copy(to, from), 0);
    double value = 0;
    ASSERT_EQ(vf->getValue(to, &value), 0);
    EXPECT_EQ(value, 0.2);
    EXPECT_DOUBLE_EQ(vf->evaluate(to, 0.5, nullptr), 1.0) << "envelope 0.5 plus 0.5 from the copied texture";
    EXPECT_NE(vf->texture(to), fromTexture);
    EXPECT_EQ(tf->name(oldTexture), nullptr) << "the target's old texture is gone";
    EXPECT_EQ(service->parmName(to), "to") << "names and kinds are not copied";
    EXPECT_EQ(service->parmKind(to), HOST_VPARM_PERCENT);
    // With the source and its texture gone, the copy still evaluates to 1.0, so it does not share
    // the source's texture.
    vf->destroy(from);
    EXPECT_DOUBLE_EQ(vf->evaluate(to, 0.5, nullptr), 1.0) << "the copy's texture is its own";

    // A foreign ID on either side fails with -1; copying a parameter onto itself succeeds and
    // changes nothing.
    EXPECT_EQ(vf->copy(to, &host), -1);
    EXPECT_EQ(vf->copy(&host, to), -1);
    EXPECT_EQ(vf->copy(to, to), 0);
    EXPECT_DOUBLE_EQ(vf->evaluate(to, 0.5, nullptr), 1.0);
}

TEST_F(VParmServiceTest, EvaluationsRunSideBySideWithChanges) {
    HostVParmID parm = vf->create(HOST_VPARM_FLOAT, "threads", nullptr, nullptr);
    addingTexture(parm, 0.5);
    // Three readers evaluate while the main thread flips the value between 0 and 1 three hundred
    // times. Every result must be one of the two whole states, 0 + 0.5 or 1 + 0.5, never anything
    // between.
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!stop.load()) {
                const double v = vf->evaluate(parm, 0.0, nullptr);
                if (v != 0.5 && v != 1.5) ++wrong;
                ++done;
            }
        });
    for (int i = 0; i < 300; ++i) vf->setValue(parm, i % 2 ? 0.0 : 1.0);
    while (done.load() < 100) std::this_thread::yield();
    // Set only after at least 100 evaluations in total, so the check covers real reads even when
    // the writer loop ends first.
    stop = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

class VParmSaveTest : public VParmServiceTest {
protected:
    // A percent parameter with value 0.3, three keys (one at 1/30, which is not exact as a float,
    // and one negative) and an adding texture of 0.2. At time 2.5 it evaluates to the last key
    // -3.25 plus 0.2, which is -3.05.
    HostVParmID richParm() {
        HostVParmID parm = vf->create(HOST_VPARM_PERCENT, "saved", nullptr, nullptr);
        EXPECT_EQ(vf->setValue(parm, 0.3), 0);
        const HostEnvKey keys[] = {{0.0, 0.1}, {1.0 / 30.0, 0.7}, {2.5, -3.25}};
        EXPECT_EQ(vf->setEnvelope(parm, keys, 3), 0);
        addingTexture(parm, 0.2);
        return parm;
    }
    // With outer, the parameter is written inside the test's outer block, matching Decoded's
    // default; without it, its blocks sit at the top of the data.
    std::string save(Encoding encoding, HostVParmID parm, bool outer = true) {
        return encode(
            encoding, [&](const HostSaveState& state) { EXPECT_EQ(vf->save(parm, &state), 0); }, outer);
    }
};

TEST_F(VParmSaveTest, ValueEnvelopeAndTextureRoundTripInBothEncodings) {
    HostVParmID original = richParm();
    for (Encoding encoding : {Encoding::Text, Encoding::Binary}) {
        SCOPED_TRACE(texture_test::encodingName(encoding));
        const std::string saved = save(encoding, original);
        // Created as a float parameter, so reading back the percent kind shows that load sets the
        // kind.
        HostVParmID loaded = vf->create(HOST_VPARM_FLOAT, "loaded", nullptr, nullptr);
        Decoded decoded(encoding, saved);
        ASSERT_EQ(vf->load(loaded, decoded.state()), 0);
        double value = 0;
        ASSERT_EQ(vf->getValue(loaded, &value), 0);
        EXPECT_EQ(value, static_cast<double>(0.3f)) << "doubles travel as floats";
        EXPECT_EQ(service->parmKind(loaded), HOST_VPARM_PERCENT);
        const std::vector<HostEnvKey> keys = service->envelope(loaded);
        ASSERT_EQ(keys.size(), 3u);
        // The key time comes back as 1/30 rounded to float, not as the double that was set.
        EXPECT_EQ(keys[1].time, static_cast<double>(static_cast<float>(1.0 / 30.0)));
        EXPECT_EQ(keys[2].value, -3.25);
        ASSERT_NE(vf->texture(loaded), nullptr);
        EXPECT_EQ(texture_test::describeTexture(tf, vf->texture(loaded)),
                  texture_test::describeTexture(tf, vf->texture(original)));
        EXPECT_NEAR(vf->evaluate(loaded, 2.5, nullptr), -3.05, 1e-6);
        // Saving the loaded copy must give exactly the same text or bytes, so a load followed by a
        // save changes nothing.
        EXPECT_EQ(save(encoding, loaded), saved) << "saved again: the same bytes";
    }
}

TEST_F(VParmSaveTest, ALoadedParameterWithoutTextureLosesItsTexture) {
    HostVParmID plain = vf->create(HOST_VPARM_FLOAT, "plain", nullptr, nullptr);
    ASSERT_EQ(vf->setValue(plain, 2.0), 0);
    HostVParmID target = richParm();
    HostTextureID old = vf->texture(target);
    // The plain parameter's data has a value but no envelope and no texture; loading it onto the
    // rich parameter clears both and destroys the old texture.
    Decoded decoded(Encoding::Text, save(Encoding::Text, plain));
    ASSERT_EQ(vf->load(target, decoded.state()), 0);
    EXPECT_EQ(vf->texture(target), nullptr);
    EXPECT_EQ(tf->name(old), nullptr);
    EXPECT_EQ(service->envelope(target).size(), 0u);
    EXPECT_EQ(vf->evaluate(target, 1.0, nullptr), 2.0);
}

TEST_F(VParmSaveTest, UnknownParametersAndUnusableData) {
    HostVParmID parm = richParm();
    vhost::TextBlockWriter writer;
    // Failed saves, for an unknown ID or a null state, return -1 and write nothing to the writer.
    EXPECT_EQ(vf->save(&host, &writer.state()), -1);
    EXPECT_EQ(vf->save(parm, nullptr), -1);
    EXPECT_TRUE(writer.text().empty());
    Decoded decoded(Encoding::Text, save(Encoding::Text, parm));
    EXPECT_EQ(vf->load(&host, decoded.state()), -1);
    EXPECT_EQ(vf->load(parm, nullptr), -1);
    // An outer block with nothing inside gives a load state with no parameter data, which load
    // refuses.
    Decoded empty(Encoding::Text, encode(Encoding::Text, [](const HostSaveState&) {}));
    EXPECT_EQ(vf->load(parm, empty.state()), -1);
    EXPECT_NEAR(vf->evaluate(parm, 2.5, nullptr), -3.05, 1e-12) << "nothing read: nothing changed";
}

// Cut after every line of the text, with the open blocks closed: never a crash, and each part
// whose block was whole is as saved.
TEST_F(VParmSaveTest, CutDataLoadsWhatItCan) {
    HostVParmID original = richParm();
    // Saved without the outer block, so the parameter's blocks are at the top level and an
    // unindented closing line marks the end of one.
    const std::string text = save(Encoding::Text, original, false);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The first block, "VPRM", ends at the first line that closes a block at the top.
    const size_t valueBlockEnd = std::find(lines.begin(), lines.end(), "}") - lines.begin() + 1;
    // For each cut, keep that many lines, count the lines whose first non-space character opens or
    // closes a block, then append as many closing lines as remain open.
    for (size_t cut = 0; cut <= lines.size(); ++cut) {
        std::string kept;
        int depth = 0;
        for (size_t i = 0; i < cut; ++i) {
            kept += lines[i] + "\n";
            const size_t first = lines[i].find_first_not_of(' ');
            if (first != std::string::npos && lines[i][first] == '{') ++depth;
            if (first != std::string::npos && lines[i][first] == '}') --depth;
        }
        for (int i = 0; i < depth; ++i) kept += "}\n";
        HostVParmID loaded = vf->create(HOST_VPARM_FLOAT, "cut", nullptr, nullptr);
        Decoded decoded(Encoding::Text, kept, false);
        // The appended closing lines keep every cut parseable.
        ASSERT_NE(decoded.state(), nullptr);
        const int result = vf->load(loaded, decoded.state());
        // Fewer than two lines hold no usable value, and any cut at or past the end of the first
        // block must load. Cuts in between may go either way and are only checked for at most
        // three finite keys.
        if (cut < 2) {
            EXPECT_EQ(result, -1) << "nothing of value before line " << cut;
        }
        if (cut >= valueBlockEnd) {
            EXPECT_EQ(result, 0) << "cut at line " << cut;
        }
        const std::vector<HostEnvKey> keys = service->envelope(loaded);
        ASSERT_LE(keys.size(), 3u);
        for (const HostEnvKey& k : keys) EXPECT_TRUE(std::isfinite(k.value));
        vf->destroy(loaded);
    }
    // Truncated binary data at every length: no crash.
    const std::string bytes = save(Encoding::Binary, original, false);
    // Every prefix of the binary data, from empty to whole; results are not checked, only that
    // load and evaluate return.
    for (size_t length = 0; length <= bytes.size(); ++length) {
        HostVParmID loaded = vf->create(HOST_VPARM_FLOAT, "truncated", nullptr, nullptr);
        Decoded decoded(Encoding::Binary, bytes.substr(0, length), false);
        vf->load(loaded, decoded.state());
        vf->evaluate(loaded, 1.0, nullptr);
        vf->destroy(loaded);
    }
}

// The host lives in an inner scope. After it is destroyed, the parameter it made reads as unknown:
// evaluate gives 0 and texture gives null, and a new host does not know it either.
TEST(VParmServiceLifetime, ParametersDieWithTheirHost) {
    HostVParmFuncs* vf = nullptr;
    HostVParmID kept = nullptr;
    {
        vhost::Host host;
        vf = vparmFuncs();
        kept = vf->create(HOST_VPARM_FLOAT, "kept", nullptr, nullptr);
        vf->addTexture(kept);
    }
    EXPECT_EQ(vf->evaluate(kept, 0.0, nullptr), 0.0);
    EXPECT_EQ(vf->texture(kept), nullptr);
    vhost::Host next;
    EXPECT_EQ(vf->texture(kept), nullptr) << "an earlier host's parameter is unknown to the next";
}

}  // namespace
