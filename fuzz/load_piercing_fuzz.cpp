// Feeds the surface piercing block reader (shaders/pierce, inside the tagging and cel shaders'
// "Piercing1" block) through the host's load state, text or binary as the input's first byte
// shows; the opacities read must be numbers (they weight colours), and are saved again.
#include <cmath>
#include <memory>

#include "fuzz/fuzz_host.h"
#include "host/scene/block_io_binary.h"
#include "shaders/pierce.h"

namespace {

const HostBlockIdent kPiercingBlock[] = {{HOST_ID4('P', 'I', 'R', '1'), "Piercing1"}, {0, nullptr}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::InputStream stream(data, size);
    const HostLoadState* state = stream.state();
    if (!state) return 0;
    SurfacePiercingParams params;
    SP_SetDefaults(&params);
    // As the shaders read it: inside its block when there is one, else the values in front.
    const bool inBlock = state->findBlock(state->readData, kPiercingBlock) != 0;
    SP_Load(state, &params);
    if (inBlock) state->endBlock(state->readData);
    for (int target = 0; target < PIERCING_TARGETS; ++target)
        if (!std::isfinite(params.opacity[target])) fuzzing::fail("a piercing opacity read as NaN or infinity");
    vhost::BinaryBlockWriter writer;
    writer.state().beginBlock(writer.state().writeData, kPiercingBlock, 1);
    SP_Save(&writer.state(), &params);
    writer.state().endBlock(writer.state().writeData);
    return 0;
}
