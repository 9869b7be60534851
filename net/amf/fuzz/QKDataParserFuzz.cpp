// qkdataparser_fuzz: arbitrary bytes through the byte buffer's reads, each chosen by
// the byte before it, until the data is spent; each value read is put into a writer,
// whose bytes are read back to the same values. Every read must stay inside the data
// (the sanitizers watch it) and fail, with the error flag, once past it.
#include "net/amf/QKDataParser.h"

#include "memory/SystemAlloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using vello::QKDataParser;

// A broken expectation names its line before the fuzzer's report.
void requireAt(bool holds, int line)
{
    if (!holds) {
        std::fprintf(stderr, "expectation of line %d broken\n", line);
        std::abort();
    }
}
#define require(holds) requireAt(holds, __LINE__)

struct Read {
    int kind;
    uint64_t value;
    std::vector<char> text;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    QKDataParser reader(data, int32_t(size));
    std::vector<Read> reads;
    while (reader.position() < reader.size() && reads.size() < 4096) {
        const int kind = reader.getByte() % 7;
        Read read{kind, 0, {}};
        int32_t length = 0;
        switch (kind) {
        case 0: read.value = reader.getByte(); break;
        case 1: read.value = reader.getWord(); break;
        case 2: read.value = reader.getDWord(); break;
        case 3: read.value = reader.getQWord(); break;
        case 4: read.value = uint64_t(int64_t(reader.getTagHeader(length))); break;
        default: {
            char* text = reader.getString(kind == 5 ? QKDataParser::kShortString : QKDataParser::kLongString);
            read.text.assign(text, text + std::strlen(text));
            Gelmo::systemFree(text);
            break;
        }
        }
        if (reader.error())
            break;
        reads.push_back(std::move(read));
    }
    // The error flag stays; from a position at or past the end every read fails.
    if (reader.error()) {
        const bool pastEnd = reader.position() >= reader.size();
        const uint8_t byte = reader.getByte();
        require(reader.error() && (!pastEnd || byte == 0));
    }

    QKDataParser writer;
    for (const Read& read : reads) {
        switch (read.kind) {
        case 0: require(writer.putByte(uint8_t(read.value))); break;
        case 1: require(writer.putWord(uint16_t(read.value))); break;
        case 2: require(writer.putDWord(uint32_t(read.value))); break;
        case 3: case 4: require(writer.putQWord(read.value)); break;
        default: {
            std::vector<char> text = read.text;
            text.push_back(0);
            require(writer.putString(text.data(), QKDataParser::kLongString));
            break;
        }
        }
    }
    QKDataParser again(writer.buffer(), writer.position());
    for (const Read& read : reads) {
        switch (read.kind) {
        case 0: require(again.getByte() == read.value); break;
        case 1: require(again.getWord() == read.value); break;
        case 2: require(again.getDWord() == read.value); break;
        case 3: case 4: require(again.getQWord() == read.value); break;
        default: {
            char* text = again.getString(QKDataParser::kLongString);
            require(std::strlen(text) == read.text.size() &&
                    (read.text.empty() || std::memcmp(text, read.text.data(), read.text.size()) == 0));
            Gelmo::systemFree(text);
            break;
        }
        }
    }
    require(!again.error());
    return 0;
}
