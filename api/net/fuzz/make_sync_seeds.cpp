// Writes the seed corpus of shared_object_sync_fuzz: messages our writer makes, each
// behind the byte that chooses the message type and the pending use request.
#include "net/amf/QKDataParser.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Message {
    vello::QKDataParser out;

    void name(const std::string& text)
    {
        out.putWord(uint16_t(text.size()));
        out.putBytes(text.data(), int32_t(text.size()));
    }
    // An event whose body `write` puts; its length is filled afterwards.
    template <class Write>
    void event(uint8_t type, Write&& write)
    {
        out.putByte(type);
        const int32_t lengthAt = out.position();
        out.putDWord(0);
        write();
        const int32_t end = out.position();
        out.setPosition(lengthAt);
        out.putDWord(uint32_t(end - lengthAt - 4));
        out.setPosition(end);
    }
    std::vector<uint8_t> bytes(uint8_t mode) const
    {
        std::vector<uint8_t> made{mode};
        made.insert(made.end(), out.buffer(), out.buffer() + out.position());
        return made;
    }
};

void writeSeed(const std::string& directory, const char* file, const std::vector<uint8_t>& bytes)
{
    const std::string path = directory + "/" + file;
    if (FILE* handle = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), handle);
        std::fclose(handle);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string directory = argv[1];
    Message all;
    all.event(11, [] {});
    all.event(4, [&] {
        all.name("score");
        all.out.putByte(0);
        all.out.putQWord(std::bit_cast<uint64_t>(12.5));
    });
    all.event(4, [&] {
        all.name("title");
        all.out.putByte(0x11);
        all.out.putByte(6);
        all.out.putByte(uint8_t((3 << 1) | 1));
        all.out.putBytes("abc", 3);
    });
    all.event(5, [&] {
        all.name("score");
        all.name("title");
    });
    all.event(7, [&] {
        all.name("SharedObject.Flush.Success");
        all.name("status");
    });
    all.event(9, [&] { all.name("score"); });
    all.event(8, [] {});
    all.event(10, [&] { all.name("skipped"); });
    writeSeed(directory, "events", all.bytes(2));
    writeSeed(directory, "before_use", all.bytes(6));
    writeSeed(directory, "stamp", {});
    return 0;
}
