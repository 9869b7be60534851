// The fixed font of charstring_fuzz around one input: the input's subroutines and glyph
// program placed into a name-keyed 'CFF ' table. Shared by the target and its seeds.
#pragma once

#include "text/layout/tests/CFFWriter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cts::fuzz {

// The input: a count byte (local subroutines in the low nibble, global ones in the high
// nibble, each below 8), a 16-bit big-endian length per subroutine, the subroutines, and
// the glyph's program as the rest; lengths are cut to the bytes there are.
inline std::vector<uint8_t> charstringFontFromInput(const uint8_t* data, size_t size)
{
    using namespace cts::test;
    CFFTableSpec spec;
    spec.privateDict = dictInt(300) + op(20) + dictInt(500) + op(21);
    size_t at = 0;
    const uint32_t counts = size > 0 ? data[at++] : 0;
    const uint32_t locals = counts & 7;
    const uint32_t globals = (counts >> 4) & 7;
    std::vector<size_t> lengths;
    for (uint32_t i = 0; i < locals + globals; ++i) {
        size_t length = 0;
        if (at + 2 <= size) {
            length = size_t(data[at]) << 8 | data[at + 1];
            at += 2;
        }
        lengths.push_back(length);
    }
    std::vector<Bytes> programs;
    for (size_t length : lengths) {
        const size_t take = length < size - at ? length : size - at;
        programs.emplace_back(data + at, data + at + take);
        at += take;
    }
    spec.localSubrs.assign(programs.begin(), programs.begin() + locals);
    spec.globalSubrs.assign(programs.begin() + locals, programs.end());
    spec.charstrings = {Bytes(data + at, data + size)};
    return cffTable(spec);
}

// The input that gives a glyph program with these subroutines.
inline std::vector<uint8_t> charstringInput(const std::vector<cts::test::Bytes>& locals,
                                            const std::vector<cts::test::Bytes>& globals, const cts::test::Bytes& glyph)
{
    std::vector<uint8_t> out{uint8_t(locals.size() | globals.size() << 4)};
    for (const auto* list : {&locals, &globals})
        for (const auto& program : *list) {
            out.push_back(uint8_t(program.size() >> 8));
            out.push_back(uint8_t(program.size()));
        }
    for (const auto* list : {&locals, &globals})
        for (const auto& program : *list)
            out.insert(out.end(), program.begin(), program.end());
    out.insert(out.end(), glyph.begin(), glyph.end());
    return out;
}

} // namespace cts::fuzz
