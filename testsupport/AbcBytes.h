// ABC blocks written byte by byte for the tests: the published encodings (u30, u8,
// strings, doubles), the sections of a block up to its metadata, and method records.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace ovrik::test {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes u30(uint32_t v)
{
    Bytes out;
    do {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        if (v)
            byte |= 0x80;
        out.push_back(byte);
    } while (v);
    return out;
}

inline Bytes u8(uint8_t v) { return {v}; }

// A u30 length and the text's bytes.
inline Bytes str(std::string_view text)
{
    return u30(uint32_t(text.size())) + Bytes(text.begin(), text.end());
}

inline Bytes f64(double d)
{
    Bytes out(8);
    std::memcpy(out.data(), &d, 8);
    return out;
}

inline Bytes version(uint16_t major, uint16_t minor)
{
    return {uint8_t(minor), uint8_t(minor >> 8), uint8_t(major), uint8_t(major >> 8)};
}

// The sections of a block up to its metadata, each a count and the entries' bytes.
struct Section {
    uint32_t count = 0;
    Bytes body;
};

struct BlockBytes {
    Bytes versionWord = version(46, 16);
    Section ints, uints, doubles, strings, namespaces, namespaceSets, multinames, methods, metadata;
    // Bytes after the metadata (the sections this reader leaves to the type readers).
    Bytes tail = {0, 0, 0, 0};

    Bytes bytes() const
    {
        Bytes out = versionWord;
        for (const Section* s : {&ints, &uints, &doubles, &strings, &namespaces, &namespaceSets, &multinames, &methods,
                                 &metadata})
            out = out + u30(s->count) + s->body;
        return out + tail;
    }
};

// A method record: parameter types, return type, name, flags, then the extras.
inline Bytes methodRecord(std::vector<uint32_t> params, uint32_t returnType, uint32_t name, uint8_t flags,
                          const Bytes& extras = {})
{
    Bytes out = u30(uint32_t(params.size())) + u30(returnType);
    for (uint32_t p : params)
        out = out + u30(p);
    return out + u30(name) + u8(flags) + extras;
}

} // namespace ovrik::test
