// The byte buffer over arbitrary bytes: the input read as a text up to its first NUL
// through the hexadecimal reader (what it accepts prints back as the same digits in
// lower case; what it refuses leaves the buffer as it was), and as bytes through a
// borrowed view, a copy, comparison, hash and checksum.
#include "net/rtmfp/util/Data.h"

#include "memory/GCHeap.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace RTMFPUtil;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Heap {
    Heap() { Gelmo::GCHeap::create({}); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static Heap heap;
    const uint32_t length = uint32_t(size);

    const std::string text(reinterpret_cast<const char*>(input), strnlen(reinterpret_cast<const char*>(input), size));
    Data decoded("\x5a", 1);
    if (decoded.appendFromHex(text.c_str())) {
        check(decoded.length() == 1 + text.size() / 2);
        Data hex;
        check(hex.appendHex(decoded.bytes() + 1, decoded.length() - 1));
        check(hex.length() == text.size());
        for (size_t i = 0; i < text.size(); ++i)
            check(hex.bytes()[i] == uint8_t(std::tolower(static_cast<unsigned char>(text[i]))));
    } else {
        check(decoded.length() == 1 && decoded.bytes()[0] == 0x5a);
    }

    Data view(input ? input : reinterpret_cast<const uint8_t*>(""), length, Data::Borrow);
    Data copy(input, length);
    check(view.compare(&copy) == 0 && copy.isEqual(&view));
    check(view.hash() == copy.hash());
    if (length) {
        check(copy.setLength(length - 1));
        check(copy.compare(&view) == -1 && view.compare(&copy) == 1);
        check(!view.setLength(length + 1));
    }
    checksum16(input, length);
    return 0;
}
