// sol_image_fuzz: arbitrary bytes as a stored shared-object file: the container checks
// and the body read into the object's data, whose image is then written and read back;
// and the same bytes walked for the long path of a hash folder's file. Each input has a
// world of its own: the names a body brings stay in the player's name table, which its
// end releases, so what the leak checker sees is the input's own.
#include "storage/sharedobjects/fuzz/SolFuzzWorld.h"

#include "storage/sharedobjects/SolImage.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vello::solfuzz::World world;
    const std::span<const uint8_t> bytes(data, size);
    vello::imageHoldsLongPath(bytes, "home.example/main.swf/so.sol");
    world.object->resetData(true);
    world.object->readSolImage(bytes);
    const std::vector<uint8_t> written = world.image();
    world.object->resetData(true);
    world.object->readSolImage(written);
    return 0;
}
