// external_interface_fuzz: arbitrary text as a container sends it to ExternalInterface.
// The first byte chooses: bit 0 a call's reply (read with XML and `_toAS`) over a
// callback request (`_callIn` of an echo callback, args null: parsed, its arguments
// read, the callback run and its answer written in the form the request asks); bit 1
// marshalled exceptions. The rest is the text, as 8-bit units. Either may raise the
// parser's, the readers' or the stack bound's errors; a request that raises nothing
// answers a String. Nothing may touch memory outside the text, which the sanitizers
// watch.
#include "api/system/fuzz/ExternalInterfaceWorld.h"

#include "vm/builtins/fuzz/FuzzWorld.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace ovrik;
namespace pg = ovrik::playerglobal;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// Apart from the caller, so that nothing of the input's objects stays on the stack that
// the collection after it scans.
__attribute__((noinline)) void readText(fuzz::ExternalInterfaceWorld& world, const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    world.setMarshall((data[0] & 2) != 0);
    String* text = world.core.newStringLatin1(reinterpret_cast<const char*>(data + 1), int32_t(size - 1));
    Atom result = undefinedAtom;
    if (data[0] & 1) {
        ExceptionRecord* thrown = nullptr;
        const Atom reply = world.xml(text, thrown);
        if (!thrown)
            world.run(pg::mid::ExternalInterface_static__toAS, {reply}, result);
        return;
    }
    if (!world.run(pg::mid::ExternalInterface_static__callIn, {world.echo()->atom(), stringAtom(text), nullObjectAtom},
                   result))
        require(isString(result) && !isNull(result));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& world = ovrik::fuzz::persistentWorld<ovrik::fuzz::ExternalInterfaceWorld>();
    readText(world, data, size);
    world.gc()->collect();
    return 0;
}
