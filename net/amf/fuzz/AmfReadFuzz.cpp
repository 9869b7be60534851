// amf3_read_fuzz and amf0_read_fuzz (this file built twice, AMF_FUZZ_ENCODING naming the
// encoding): arbitrary bytes read as values, one after another while bytes remain, in a
// player's toplevel with two aliases registered; every value read is written again in
// the same encoding and that is read back. A read may raise its script errors (end of
// data, bad references, refused classes, the stack bound); it must never touch memory
// outside the data or allocate for a count the data cannot hold, which the sanitizers
// and the fuzzer's memory limit watch.
#include "net/amf/fuzz/AmfFuzzWorld.h"
#include "vm/builtins/fuzz/FuzzWorld.h"

namespace {

using namespace ovrik;

// Values per input: more add time, not paths.
constexpr int kMaxValues = 16;

// The input's values, read and written again. Apart from the caller, so that nothing of
// them stays on the stack that the collection after it scans: their byte arrays' blocks
// go with them.
__attribute__((noinline)) void readAll(amffuzz::World& world, const uint8_t* data, size_t size)
{
    constexpr uint32_t encoding = AMF_FUZZ_ENCODING;
    ByteArrayObject* input = world.newBytes(data, size);
    ByteArray& bytes = input->byteArray();
    for (int count = 0; count < kMaxValues && bytes.available() > 0; ++count) {
        const uint32_t before = bytes.position();
        Atom value = undefinedAtom;
        const bool threw = world.run([&] {
            DataInputWrapper wrapper(world.held.toplevel, bytes);
            value = wrapper.readValue(encoding);
        }) != nullptr;
        amffuzz::require(bytes.position() <= bytes.length());
        if (threw)
            break;
        amffuzz::require(bytes.position() > before);
        const std::vector<uint8_t> again = world.written(value, encoding);
        if (!again.empty()) {
            ByteArrayObject* copy = world.newBytes(again.data(), again.size());
            world.run([&] {
                DataInputWrapper wrapper(world.held.toplevel, copy->byteArray());
                wrapper.readValue(encoding);
            });
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    amffuzz::World& world = fuzz::persistentWorld<amffuzz::World>();
    readAll(world, data, size);
    world.gc->collect();
    return 0;
}
