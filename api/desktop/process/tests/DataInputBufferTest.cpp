// The ring between a pipe and the script: counts after filling writes, reads past the
// buffered bytes, wrapped bytes, the listener's free space and the growth of a drain.
#include "api/desktop/process/DataInputBuffer.h"

#include "vm/builtins/tests/ByteArrayTestFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

struct RecordingListener final : IBytesAvailableListener {
    void spaceAvailable(uint32_t bytes) override { heard.push_back(bytes); }
    std::vector<uint32_t> heard;
};

class DataInputBufferTest : public ByteArrayTest {
public:
    // What the action raised, for the cases' tables.
    template <class Action>
    std::string raised(Action action)
    {
        return outcome(action);
    }

protected:
    // Writes the text as the reader thread does: into the write regions, committing each.
    static void fill(DataInputBuffer& buffer, const std::string& text)
    {
        size_t done = 0;
        while (done < text.size()) {
            uint8_t* region = nullptr;
            uint32_t size = 0;
            buffer.getWriteRegion(region, size);
            ASSERT_GT(size, 0u) << "no room for " << text.substr(done);
            const uint32_t n = std::min<uint32_t>(size, uint32_t(text.size() - done));
            std::memcpy(region, text.data() + done, n);
            buffer.commitWrite(n);
            done += n;
        }
    }
    static std::string take(DataInputBuffer& buffer, uint32_t count)
    {
        std::string out(count, '\0');
        buffer.read(out.data(), count);
        return out;
    }
};

TEST_F(DataInputBufferTest, RingEdgeCases)
{
    struct Case {
        const char* what;
        // Run on a buffer of capacity 8 with a listener; answers what the case observed.
        std::string (*run)(DataInputBuffer& buffer, RecordingListener& listener, DataInputBufferTest& test);
        const char* expected;
    };
    const Case cases[] = {
        {"eight bytes in one commit fill the buffer",
         [](DataInputBuffer& b, RecordingListener&, DataInputBufferTest&) {
             uint8_t* region = nullptr;
             uint32_t size = 0;
             b.getWriteRegion(region, size);
             std::memcpy(region, "abcdefgh", 8);
             b.commitWrite(8);
             uint8_t* next = nullptr;
             uint32_t room = 99;
             b.getWriteRegion(next, room);
             return "region " + std::to_string(size) + ", available " + std::to_string(b.bytesAvailable())
                    + ", room " + std::to_string(room);
         },
         "region 8, available 8, room 0"},
        {"reading 3 of 2 raises 2030 and keeps them",
         [](DataInputBuffer& b, RecordingListener&, DataInputBufferTest& t) {
             fill(b, "xy");
             const std::string failed = t.raised([&] { take(b, 3); });
             const std::string left = std::to_string(b.bytesAvailable());
             return failed + ", left " + left + " " + take(b, 2);
         },
         "EOFError 2030, left 2 xy"},
        {"bytes that wrap come out in order",
         [](DataInputBuffer& b, RecordingListener& l, DataInputBufferTest&) {
             fill(b, "abcdef");
             std::string out = take(b, 5);
             fill(b, "ghijkl");
             out += "|" + std::to_string(b.bytesAvailable());
             out += "|" + take(b, 7);
             std::string heard;
             for (const uint32_t bytes : l.heard)
                 heard += " " + std::to_string(bytes);
             return out + ", free after reads:" + heard;
         },
         "abcde|7|fghijkl, free after reads: 7 8"},
        {"a read that empties a wrapped full buffer leaves it empty",
         [](DataInputBuffer& b, RecordingListener&, DataInputBufferTest&) {
             fill(b, "abc");
             take(b, 3);
             fill(b, "12345678");
             const std::string full = std::to_string(b.bytesAvailable());
             const std::string out = take(b, 8);
             return full + " " + out + " " + std::to_string(b.bytesAvailable());
         },
         "8 12345678 0"},
        {"clear reports the whole capacity",
         [](DataInputBuffer& b, RecordingListener& l, DataInputBufferTest&) {
             fill(b, "abc");
             b.clear();
             return std::to_string(b.bytesAvailable()) + " heard " + std::to_string(l.heard.at(0));
         },
         "0 heard 8"},
        {"bytes the reader wrote while a clear ran are kept, not stale ones",
         [](DataInputBuffer& b, RecordingListener&, DataInputBufferTest&) {
             fill(b, "stale");
             uint8_t* region = nullptr;
             uint32_t size = 0;
             b.getWriteRegion(region, size);
             std::memcpy(region, "new", 3);
             b.clear();
             b.commitWrite(3);
             const std::string count = std::to_string(b.bytesAvailable());
             return count + " " + take(b, 3);
         },
         "3 new"},
        {"appendGrow leaves the buffer full of every byte in order",
         [](DataInputBuffer& b, RecordingListener& l, DataInputBufferTest&) {
             fill(b, "abcdef");
             take(b, 4);
             fill(b, "ghijkl");
             l.heard.clear();
             b.appendGrow(reinterpret_cast<const uint8_t*>("mnopqrstuvwxyz"), 14);
             uint8_t* region = nullptr;
             uint32_t room = 99;
             b.getWriteRegion(region, room);
             const std::string counts = std::to_string(b.capacity()) + "/" + std::to_string(b.bytesAvailable())
                                        + " room " + std::to_string(room) + " heard "
                                        + std::to_string(l.heard.size());
             const std::string bytes = take(b, 22);
             return counts + " " + bytes;
         },
         "22/22 room 0 heard 0 efghijklmnopqrstuvwxyz"},
    };
    for (const Case& c : cases) {
        DataInputBuffer buffer(toplevel, 8);
        RecordingListener listener;
        buffer.setListener(&listener);
        EXPECT_EQ(c.run(buffer, listener, *this), c.expected) << c.what;
    }
}

TEST_F(DataInputBufferTest, TypedReadsUseTheStreamsOrder)
{
    DataInputBuffer buffer(toplevel, DataInputBuffer::kPipeCapacity);
    fill(buffer, std::string("\x01\x02\x03\x04\x01\x02", 6));
    EXPECT_EQ(buffer.readInt(), 0x01020304);
    buffer.setEndian(Endian::Little);
    EXPECT_EQ(buffer.readUnsignedShort(), 0x0201u);
    EXPECT_EQ(buffer.objectEncoding(), DataIOBase::kAmf3);
}

} // namespace
} // namespace ovrik::test
