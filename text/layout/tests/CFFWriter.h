// A writer of small 'CFF ' tables for the tests: INDEXes, DICT numbers and operators,
// and whole tables (name-keyed with a Private DICT and local subroutines, or CID-keyed
// with an FDArray and FDSelect) from a readable description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cts::test {

using Bytes = std::vector<uint8_t>;

inline Bytes& operator+=(Bytes& a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    return a += b;
}

inline Bytes cffIndex(const std::vector<Bytes>& items, uint32_t offSize = 0)
{
    Bytes out{uint8_t(items.size() >> 8), uint8_t(items.size())};
    if (items.empty())
        return out;
    uint64_t total = 1;
    for (const Bytes& item : items)
        total += item.size();
    if (offSize == 0)
        offSize = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : 4;
    out.push_back(uint8_t(offSize));
    uint64_t offset = 1;
    auto put = [&](uint64_t value) {
        for (uint32_t i = offSize; i-- > 0;)
            out.push_back(uint8_t(value >> (8 * i)));
    };
    put(offset);
    for (const Bytes& item : items) {
        offset += item.size();
        put(offset);
    }
    for (const Bytes& item : items)
        out += item;
    return out;
}

// A DICT integer in its shortest form; `wide` forces the five-byte form.
inline Bytes dictInt(int32_t value, bool wide = false)
{
    if (!wide && value >= -107 && value <= 107)
        return {uint8_t(value + 139)};
    if (!wide && value >= 108 && value <= 1131)
        return {uint8_t(((value - 108) >> 8) + 247), uint8_t(value - 108)};
    if (!wide && value >= -1131 && value <= -108)
        return {uint8_t(((-value - 108) >> 8) + 251), uint8_t(-value - 108)};
    if (!wide && value >= -32768 && value <= 32767)
        return {28, uint8_t(value >> 8), uint8_t(value)};
    return {29, uint8_t(uint32_t(value) >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// A DICT real from its text ("0.001", "-2.5E-3").
inline Bytes dictReal(const std::string& text)
{
    std::vector<uint8_t> nibbles;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            nibbles.push_back(uint8_t(c - '0'));
        else if (c == '.')
            nibbles.push_back(0xA);
        else if (c == '-')
            nibbles.push_back(0xE);
        else if (c == 'E' && i + 1 < text.size() && text[i + 1] == '-') {
            nibbles.push_back(0xC);
            ++i;
        } else if (c == 'E')
            nibbles.push_back(0xB);
    }
    nibbles.push_back(0xF);
    if (nibbles.size() % 2)
        nibbles.push_back(0xF);
    Bytes out{30};
    for (size_t i = 0; i < nibbles.size(); i += 2)
        out.push_back(uint8_t(nibbles[i] << 4 | nibbles[i + 1]));
    return out;
}

inline Bytes op(uint8_t code)
{
    return {code};
}

inline Bytes esc(uint8_t code)
{
    return {12, code};
}

// A charstring integer (the same encodings below 32768 but for the five-byte form).
inline Bytes csInt(int32_t value)
{
    if (value >= -107 && value <= 1131)
        return dictInt(value);
    if (value >= -1131 && value <= -108)
        return dictInt(value);
    return {28, uint8_t(value >> 8), uint8_t(value)};
}

inline Bytes csArgs(std::initializer_list<int32_t> values)
{
    Bytes out;
    for (int32_t v : values)
        out += csInt(v);
    return out;
}

struct CFFTableSpec {
    uint32_t major = 1;
    std::vector<std::string> names = {"Test"};
    // Entries of the Top DICT besides the offsets the writer adds.
    Bytes topDict;
    bool withCharStrings = true;
    bool withPrivate = true;
    // Entries of the (first) Private DICT besides Subrs.
    Bytes privateDict;
    std::vector<Bytes> charstrings = {Bytes{14}};
    std::vector<Bytes> localSubrs;
    std::vector<Bytes> globalSubrs;
    // CID-keyed: ROS in the Top DICT, `fdCount` font dictionaries whose Private DICTs are
    // `fdPrivates` (the last one repeated), and these FDSelect bytes.
    bool cid = false;
    uint32_t fdCount = 1;
    std::vector<Bytes> fdPrivates = {Bytes{}};
    // Entries added to every font dictionary.
    Bytes fdDict;
    Bytes fdSelect;
};

inline Bytes cffTable(const CFFTableSpec& spec)
{
    Bytes header{uint8_t(spec.major), 0, 4, 4};
    std::vector<Bytes> names;
    for (const std::string& name : spec.names)
        names.push_back(Bytes(name.begin(), name.end()));
    const Bytes nameIndex = cffIndex(names);
    const Bytes stringIndex = cffIndex({});
    const Bytes globalIndex = cffIndex(spec.globalSubrs);
    const Bytes charStrings = cffIndex(spec.charstrings);
    const Bytes localIndex = cffIndex(spec.localSubrs);

    auto privateFor = [&](const Bytes& entries, bool subrs) {
        // Subrs sit right after the Private DICT: the offset is its own size.
        Bytes dict = entries;
        if (subrs) {
            const size_t size = dict.size() + 5 + 1;
            dict += dictInt(int32_t(size), true) + op(19);
        }
        return dict;
    };
    const bool localSubrs = !spec.localSubrs.empty();

    auto topFor = [&](uint32_t charStringsAt, uint32_t privateAt, uint32_t privateSize, uint32_t fdArrayAt,
                      uint32_t fdSelectAt) {
        Bytes top;
        if (spec.cid)
            top += dictInt(0) + dictInt(0) + dictInt(0) + esc(30);
        top += spec.topDict;
        if (spec.withCharStrings)
            top += dictInt(int32_t(charStringsAt), true) + op(17);
        if (spec.cid) {
            top += dictInt(int32_t(fdArrayAt), true) + esc(36);
            top += dictInt(int32_t(fdSelectAt), true) + esc(37);
        } else if (spec.withPrivate) {
            top += dictInt(int32_t(privateSize), true) + dictInt(int32_t(privateAt), true) + op(18);
        }
        return top;
    };

    const size_t topSize = cffIndex({topFor(0, 0, 0, 0, 0)}).size();
    const uint32_t charStringsAt = uint32_t(header.size() + nameIndex.size() + topSize + stringIndex.size() + globalIndex.size());
    uint32_t at = charStringsAt + uint32_t(charStrings.size());
    Bytes tail;
    uint32_t privateAt = 0, privateSize = 0, fdArrayAt = 0, fdSelectAt = 0;
    if (spec.cid) {
        fdSelectAt = at;
        tail += spec.fdSelect;
        at += uint32_t(spec.fdSelect.size());
        // The private DICTs, then the FDArray that points at them.
        std::vector<uint32_t> privates;
        std::vector<uint32_t> sizes;
        for (uint32_t i = 0; i < spec.fdPrivates.size(); ++i) {
            const Bytes priv = privateFor(spec.fdPrivates[i], localSubrs);
            privates.push_back(at);
            sizes.push_back(uint32_t(priv.size()));
            tail += priv;
            at += uint32_t(priv.size());
            if (localSubrs) {
                tail += localIndex;
                at += uint32_t(localIndex.size());
            }
        }
        std::vector<Bytes> fds;
        for (uint32_t i = 0; i < spec.fdCount; ++i) {
            const uint32_t p = i < privates.size() ? i : uint32_t(privates.size() - 1);
            fds.push_back(spec.fdDict + dictInt(int32_t(sizes[p]), true) + dictInt(int32_t(privates[p]), true) + op(18));
        }
        fdArrayAt = at;
        tail += cffIndex(fds);
    } else if (spec.withPrivate) {
        const Bytes priv = privateFor(spec.privateDict, localSubrs);
        privateAt = at;
        privateSize = uint32_t(priv.size());
        tail += priv;
        if (localSubrs)
            tail += localIndex;
    }
    const Bytes top = cffIndex({topFor(charStringsAt, privateAt, privateSize, fdArrayAt, fdSelectAt)});
    return header + nameIndex + top + stringIndex + globalIndex + charStrings + tail;
}

} // namespace cts::test
