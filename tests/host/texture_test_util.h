// Helpers of the texture and VParm tests: block states in both encodings, a readable dump of a
// layer's parameters, and the texture functions as a module finds them.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/scene/block_io_binary.h"
#include "host/scene/block_io_text.h"
#include "host/host.h"
#include "hostapi/services.h"
#include "hostapi/texture.h"

namespace texture_test {

inline HostTextureFuncs* textureFuncs() {
    return static_cast<HostTextureFuncs*>(vhost::Host::globalLookup(HOST_TEXTUREFUNCS_NAME, HOST_GLOBAL_TRANSIENT));
}

enum class Encoding { Text, Binary };
inline const char* encodingName(Encoding encoding) { return encoding == Encoding::Text ? "text" : "binary"; }

// The block a module has open when it hands the state to the host's save and load.
constexpr uint32_t kOuterId = HOST_ID4('O', 'U', 'T', 'R');
const HostBlockIdent kOuter = {kOuterId, "Outer"};

// What write puts into a state of encoding; with outer, inside an open block.
inline std::string encode(Encoding encoding, const std::function<void(const HostSaveState&)>& write,
                          bool outer = true) {
    const auto run = [&](const HostSaveState& state) {
        if (outer) state.beginBlock(state.writeData, &kOuter, 0);
        write(state);
        if (outer) state.endBlock(state.writeData);
    };
    if (encoding == Encoding::Text) {
        vhost::TextBlockWriter writer;
        run(writer.state());
        return writer.text();
    }
    vhost::BinaryBlockWriter writer;
    run(writer.state());
    return std::string(writer.bytes().begin(), writer.bytes().end());
}

// A load state over data, entered into the outer block when asked; state() is null when the
// text does not parse or the outer block is not there.
class Decoded {
public:
    Decoded(Encoding encoding, const std::string& data, bool outer = true) {
        if (encoding == Encoding::Text) {
            std::string error;
            text_ = vhost::TextBlockReader::parse(data, error);
            if (text_) state_ = &text_->state();
        } else {
            binary_ = std::make_unique<vhost::BinaryBlockReader>(std::vector<uint8_t>(data.begin(), data.end()));
            state_ = &binary_->state();
        }
        if (state_ && outer) {
            const HostBlockIdent list[] = {kOuter, {0, nullptr}};
            if (state_->findBlock(state_->readData, list) != kOuterId) state_ = nullptr;
        }
    }
    const HostLoadState* state() const { return state_; }

private:
    std::unique_ptr<vhost::TextBlockReader> text_;
    std::unique_ptr<vhost::BinaryBlockReader> binary_;
    const HostLoadState* state_ = nullptr;
};

// Every parameter of layer that a save keeps, as text with doubles at float precision; "" for
// an unknown layer.
inline std::string describeLayer(HostTextureFuncs* tf, HostTexLayerID layer) {
    const int type = tf->layerType(layer);
    if (type < 0) return "";
    std::string out = "kind " + std::to_string(type);
    char buffer[64];
    const auto number = [&](double value) {
        std::snprintf(buffer, sizeof buffer, " %.9g", static_cast<double>(static_cast<float>(value)));
        out += buffer;
    };
    for (int tag = HOST_TXTAG_CENTER; tag <= HOST_TXTAG_GRADIENT_KEYS; ++tag) {
        if (tag == HOST_TXTAG_IMAGE || tag == HOST_TXTAG_VMAP || tag == HOST_TXTAG_GRADIENT_ITEM) continue;
        double values[3] = {0, 0, 0};
        int flag = 0;
        const char* text = nullptr;
        HostGradientKeys keys{0, nullptr};
        out += " |" + std::to_string(tag) + ":";
        switch (tag) {
        case HOST_TXTAG_CENTER:
        case HOST_TXTAG_SIZE:
        case HOST_TXTAG_ROTATION:
        case HOST_TXTAG_FALLOFF:
        case HOST_TXTAG_COLOR:
        case HOST_TXTAG_PROC_PARAMS:
            if (tf->getParam(layer, tag, values) == 0)
                for (double v : values) number(v);
            break;
        case HOST_TXTAG_AA_STRENGTH:
        case HOST_TXTAG_OPACITY:
            if (tf->getParam(layer, tag, values) == 0) number(values[0]);
            break;
        case HOST_TXTAG_GRADIENT_RANGE:
            if (tf->getParam(layer, tag, values) == 0) {
                number(values[0]);
                number(values[1]);
            }
            break;
        case HOST_TXTAG_GRADIENT_INPUT:
            if (tf->getParam(layer, tag, &text) == 0) out += std::string(" ") + text;
            break;
        case HOST_TXTAG_GRADIENT_KEYS:
            if (tf->getParam(layer, tag, &keys) == 0)
                for (int i = 0; i < keys.count; ++i) {
                    number(keys.keys[i].position);
                    for (double c : keys.keys[i].color) number(c);
                    number(keys.keys[i].alpha);
                }
            break;
        default:
            if (tf->getParam(layer, tag, &flag) == 0) out += " " + std::to_string(flag);
            break;
        }
    }
    return out;
}

inline std::vector<HostTexLayerID> layersOf(HostTextureFuncs* tf, HostTextureID texture) {
    std::vector<HostTexLayerID> layers;
    for (HostTexLayerID layer = tf->firstLayer(texture); layer; layer = tf->nextLayer(texture, layer))
        layers.push_back(layer);
    return layers;
}

inline std::vector<std::string> describeTexture(HostTextureFuncs* tf, HostTextureID texture) {
    std::vector<std::string> out;
    for (HostTexLayerID layer : layersOf(tf, texture)) out.push_back(describeLayer(tf, layer));
    return out;
}

}  // namespace texture_test
