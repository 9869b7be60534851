// Runs an operation script (ByteArrayOps.h) on two byte arrays in a toplevel over the
// built-in block: typed reads and writes in both byte orders, UTF and multi-byte text,
// readBytes and writeBytes with offsets between the two, positions beyond the length
// and just below 2^32, lengths, indexed stores, text, and compression and decompression
// of either format on at most 4 KB (so that what inflates stays small). Script errors
// are caught; after every operation the array must still describe its buffer, and the
// sanitizers watch every byte read and written.
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/fuzz/ByteArrayOps.h"
#include "vm/builtins/fuzz/FuzzWorld.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/ExecCore.h"
#include "vm/library/BuiltinStartup.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"


#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

using namespace ovrik;
using namespace ovrik::fuzz;

struct FuzzWorld : BuiltinWorld {
    ByteArrayClass* byteArrays = static_cast<ByteArrayClass*>(toplevel->byteArrayClass());
};

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// The input, read in turn; zeros once it runs out.
class Script {
public:
    Script(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool done() const { return m_at >= m_size; }
    uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t u16() { return uint16_t(u8() | (u8() << 8)); }
    uint32_t u32() { return uint32_t(u16()) | (uint32_t(u16()) << 16); }
    uint64_t u64() { return uint64_t(u32()) | (uint64_t(u32()) << 32); }
    // Up to `n` bytes of the input, fewer where it ends.
    std::pair<const uint8_t*, uint32_t> bytes(uint32_t n)
    {
        const size_t count = std::min<size_t>(n, m_size - std::min(m_at, m_size));
        const uint8_t* at = m_data + std::min(m_at, m_size);
        m_at += count;
        return {at, uint32_t(count)};
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

template <class Step>
void guarded(AvmCore& core, Step step)
{
    TryFrame frame(&core);
    try {
        step();
    } catch (const ScriptException&) {
        frame.restoreForCatch();
    }
}

// The counters describe the buffer, whose first and last bytes can be read.
void checkArray(const ByteArray& a)
{
    require(a.length() <= a.capacity());
    require(a.available() == (a.position() < a.length() ? a.length() - a.position() : 0));
    require(a.capacity() == 0 || a.buffer() != nullptr);
    if (a.length() > 0) {
        volatile uint8_t first = a.buffer()[0];
        volatile uint8_t last = a.buffer()[a.length() - 1];
        static_cast<void>(first);
        static_cast<void>(last);
    }
}

ByteArray::Algorithm algorithmOf(uint8_t bits)
{
    return bits & 1 ? ByteArray::Algorithm::Deflate : ByteArray::Algorithm::Zlib;
}

void runOperation(FuzzWorld& world, Script& script, ByteArrayObject*& self, ByteArrayObject*& other)
{
    AvmCore& core = *world.core;
    ByteArray& a = self->byteArray();
    switch (script.u8() % kOperationCount) {
    case kWriteInt:
        a.writeInt(int32_t(script.u32()));
        break;
    case kWriteShort:
        a.writeShort(script.u16());
        break;
    case kWriteDouble:
        a.writeDouble(std::bit_cast<double>(script.u64()));
        break;
    case kWriteFloat:
        a.writeFloat(double(std::bit_cast<float>(script.u32())));
        break;
    case kReadTyped:
        switch (script.u8() % 9) {
        case 0: a.readBoolean(); break;
        case 1: require(a.readByte() >= -128); break;
        case 2: require(a.readUnsignedByte() < 256); break;
        case 3: a.readShort(); break;
        case 4: require(a.readUnsignedShort() < 65536); break;
        case 5: a.readInt(); break;
        case 6: a.readUnsignedInt(); break;
        case 7: a.readFloat(); break;
        default: a.readDouble(); break;
        }
        break;
    case kSetEndian:
        a.setEndian(script.u8() & 1 ? Endian::Little : Endian::Big);
        break;
    case kWriteText: {
        const uint8_t kind = script.u8();
        const auto [bytes, count] = script.bytes(script.u8());
        String* text = kind & 1 ? core.newStringUTF8(reinterpret_cast<const char*>(bytes), int32_t(count))
                                : core.newStringLatin1(reinterpret_cast<const char*>(bytes), int32_t(count));
        if (kind & 2)
            self->writeUTF(text);
        else
            self->writeUTFBytes(text);
        break;
    }
    case kReadText: {
        const uint8_t kind = script.u8() % 3;
        const uint16_t n = script.u16();
        const uint32_t before = a.available();
        String* text = kind == 0   ? self->readUTF()
                       : kind == 1 ? self->readUTFBytes(n)
                                   : self->readMultiByte(n, core.internStringLatin1("utf-8"));
        require(text != nullptr && uint32_t(text->length()) <= before);
        break;
    }
    case kReadBytes: {
        const uint16_t offset = script.u16();
        const uint16_t length = script.u16();
        self->readBytes(script.u8() & 1 ? self : other, offset, length);
        break;
    }
    case kWriteBytes: {
        const uint16_t offset = script.u16();
        const uint16_t length = script.u16();
        self->writeBytes(script.u8() & 1 ? self : other, offset, length);
        break;
    }
    case kSetPosition: {
        const uint8_t selector = script.u8();
        a.setPosition(selector & 0x80 ? 0xFFFFFFF0u + (selector & 15) : script.u16());
        break;
    }
    case kSetLength:
        a.setLength(script.u16());
        break;
    case kUncompress:
        if (a.length() > kMaxCompressedInput)
            a.setLength(kMaxCompressedInput);
        {
            const bool empty = a.length() == 0;
            a.uncompress(algorithmOf(script.u8()));
            // An empty array is left as it is.
            require(empty || a.position() == 0);
        }
        break;
    case kCompress:
        if (a.length() <= kMaxCompressedInput) {
            const bool empty = a.length() == 0;
            a.compress(algorithmOf(script.u8()));
            require(empty || a.position() == a.length());
        }
        break;
    case kMisc:
        switch (script.u8() % 3) {
        case 0:
            require(self->_toString() != nullptr);
            break;
        case 1: {
            const uint16_t index = script.u16();
            self->setUintProperty(index, makeIntAtom(script.u8()));
            require(self->getUintProperty(index) != undefinedAtom);
            break;
        }
        default:
            std::swap(self, other);
            break;
        }
        break;
    default: {
        const auto [bytes, count] = script.bytes(script.u8());
        a.write(bytes, count);
        break;
    }
    }
}

// Arrays that doubled themselves this far add time, not paths.
constexpr uint32_t kMaxArrayLength = 4u << 20;

void runScript(FuzzWorld& world, const uint8_t* data, size_t size)
{
    ByteArrayObject* self = world.byteArrays->constructByteArray();
    ByteArrayObject* other = world.byteArrays->constructByteArray();
    Script script(data, size);
    while (!script.done()) {
        guarded(*world.core, [&] { runOperation(world, script, self, other); });
        for (ByteArrayObject* o : {self, other}) {
            checkArray(o->byteArray());
            if (o->get_length() > kMaxArrayLength)
                o->clear();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWorld& world = ovrik::fuzz::persistentWorld<FuzzWorld>();
    runScript(world, data, size);
    world.gc->collect();
    return 0;
}
