// Saving a texture's layers into a block state and reading them back (the block layout is in
// host/texture_service.h). Doubles travel as 32-bit floats; pictures and UV maps are not stored.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/textures/texture_params.h"
#include "hostapi/io.h"

namespace vhost {

// Sequential reads of the values of one block: once a read fails every later one fails too, so
// that a cut keeps exactly what came before it.
class BlockValueReader {
public:
    explicit BlockValueReader(const HostLoadState& state) : state_(state) {}
    bool i4(int& value);
    bool fp(double& value);
    bool fp(double* values, int count);
    bool str(std::string& value);
    bool ok() const { return ok_; }

private:
    const HostLoadState& state_;
    bool ok_ = true;
};

// Writes of values and blocks; doubles become 32-bit floats, kept finite.
class BlockValueWriter {
public:
    explicit BlockValueWriter(const HostSaveState& state) : state_(state) {}
    void i4(int value);
    void fp(double value);
    void fp(const double* values, int count);
    void str(const std::string& value);
    void begin(const HostBlockIdent& ident, bool leaf);
    void end();

private:
    const HostSaveState& state_;
};

// Scene items travel by name: a gradient's chosen item is written as its name and found again
// by name when read. Either function may be empty (the item is then not kept).
struct ItemNames {
    std::function<std::string(HostItemID)> nameOf;
    std::function<HostItemID(const std::string&)> find;
};

struct SavedTexture {
    int colorType = HOST_TEXTURE_SCALAR;
    std::string name;
    std::vector<LayerParams> layers;
};

// Writes texture as blocks into the block state has open.
void writeTexture(const HostSaveState& state, const SavedTexture& texture, const ItemNames& items);

// Reads what writeTexture wrote into out (colour type, name and layers). Every value passes the checks of setting it by tag; a value that fails
// keeps the layer's default, a layer without its kind is dropped, a cut keeps what came before
// it. A gradient input name that checks cannot resolve is kept as a missing input. False when
// nothing usable was read.
bool readTexture(const HostLoadState& state, SavedTexture& out, const ParamChecks& checks, const ItemNames& items);

}  // namespace vhost
