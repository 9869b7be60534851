// Blocks with instance, class, script and body records written byte by byte, over a
// fixed set of names: multiname k is the public qualified name of string k.
#pragma once

#include "testsupport/AbcBytes.h"

#include "vm/abc/PoolObject.h"

#include <string>
#include <vector>

namespace ovrik::test {

namespace names {
inline constexpr uint32_t kObject = 1, kFunction = 2, kClass = 3, kString = 4, kA = 5, kB = 6, kI = 7, kM = 8,
                          kNeedsDxns = 9, kOther = 10, kX = 11;
} // namespace names

inline constexpr const char* kRecordNames[] = {"Object", "Function", "Class", "String", "A", "B",
                                               "I",      "m",        "NeedsDxns", "Other", "x"};

namespace instance_flags {
inline constexpr uint8_t kSealed = 0x01, kFinal = 0x02, kInterface = 0x04, kProtectedNs = 0x08;
} // namespace instance_flags

inline Bytes traitsOf(const std::vector<Bytes>& traits)
{
    Bytes out = u30(uint32_t(traits.size()));
    for (const Bytes& t : traits)
        out = out + t;
    return out;
}

inline Bytes noTraits() { return u30(0); }

// Kinds 1 to 3: method, getter, setter; `attributes` in the high four bits.
inline Bytes methodTrait(uint32_t name, uint8_t kind, uint32_t method, uint8_t attributes = 0,
                         const std::vector<uint32_t>& metadata = {})
{
    Bytes out = u30(name) + u8(uint8_t(kind | attributes | (metadata.empty() ? 0 : 0x40))) + u30(0) + u30(method);
    if (!metadata.empty()) {
        out = out + u30(uint32_t(metadata.size()));
        for (uint32_t m : metadata)
            out = out + u30(m);
    }
    return out;
}

inline Bytes slotTrait(uint32_t name, uint32_t type = 0, uint8_t kind = 0)
{
    return u30(name) + u8(kind) + u30(0) + u30(type) + u30(0);
}

inline Bytes classTrait(uint32_t name, uint32_t classIndex) { return u30(name) + u8(4) + u30(0) + u30(classIndex); }

inline Bytes instanceRecord(uint32_t name, uint32_t base, uint8_t flags, const std::vector<uint32_t>& interfaces,
                            uint32_t init, const Bytes& traits = noTraits())
{
    Bytes out = u30(name) + u30(base) + u8(flags);
    if (flags & instance_flags::kProtectedNs)
        out = out + u30(1);
    out = out + u30(uint32_t(interfaces.size()));
    for (uint32_t i : interfaces)
        out = out + u30(i);
    return out + u30(init) + traits;
}

inline Bytes classRecord(uint32_t init, const Bytes& traits = noTraits()) { return u30(init) + traits; }
inline Bytes scriptRecord(uint32_t init, const Bytes& traits = noTraits()) { return u30(init) + traits; }

// A body: max stack 1, one local, scope depths 0 and 1, `codeLength` bytes of code, and
// `exceptions` (each five u30 fields) before the activation's traits.
inline Bytes bodyRecord(uint32_t method, uint32_t codeLength, const Bytes& traits = noTraits(),
                        const std::vector<Bytes>& exceptions = {})
{
    Bytes out = u30(method) + u30(1) + u30(1) + u30(0) + u30(1) + u30(codeLength) + Bytes(codeLength, 0x47) +
                u30(uint32_t(exceptions.size()));
    for (const Bytes& e : exceptions)
        out = out + e;
    return out + traits;
}

struct RecordBlock {
    std::vector<Bytes> methods;
    std::vector<std::string> metadata;
    std::vector<Bytes> instances;
    std::vector<Bytes> classes;
    std::vector<Bytes> scripts;
    std::vector<Bytes> bodies;
    // Multinames after the fixed ones, from index size(kRecordNames) + 1 on.
    std::vector<Bytes> extraMultinames;
    // Strings after the fixed ones and the empty string, from index
    // size(kRecordNames) + 2 on.
    std::vector<std::string> extraStrings;
    // Namespaces after the public one (index 1), from index 2 on, and namespace sets
    // from index 1 on, each as its record's bytes.
    std::vector<Bytes> extraNamespaces;
    std::vector<Bytes> namespaceSets;
    // Bytes after the last body (a test of the end of the block leaves it empty).
    Bytes end = {0};

    Bytes bytes() const
    {
        BlockBytes b;
        Bytes strings;
        Bytes multinames;
        const uint32_t count = uint32_t(std::size(kRecordNames));
        for (uint32_t i = 0; i < count; ++i) {
            strings = strings + str(kRecordNames[i]);
            multinames = multinames + u8(abc_kind::kQName) + u30(1) + u30(i + 1);
        }
        strings = strings + str("");
        for (const std::string& extra : extraStrings)
            strings = strings + str(extra);
        b.strings = {count + 2 + uint32_t(extraStrings.size()), strings};
        Bytes namespaces = u8(abc_kind::kPackageNamespace) + u30(count + 1);
        for (const Bytes& ns : extraNamespaces)
            namespaces = namespaces + ns;
        b.namespaces = {2 + uint32_t(extraNamespaces.size()), namespaces};
        if (!namespaceSets.empty()) {
            Bytes sets;
            for (const Bytes& set : namespaceSets)
                sets = sets + set;
            b.namespaceSets = {1 + uint32_t(namespaceSets.size()), sets};
        }
        for (const Bytes& m : extraMultinames)
            multinames = multinames + m;
        b.multinames = {count + 1 + uint32_t(extraMultinames.size()), multinames};
        Bytes methodBytes;
        for (const Bytes& m : methods)
            methodBytes = methodBytes + m;
        b.methods = {uint32_t(methods.size()), methodBytes};
        Bytes metadataBytes;
        for (const std::string& name : metadata) {
            uint32_t index = 0;
            while (index < count && name != kRecordNames[index])
                ++index;
            metadataBytes = metadataBytes + u30(index + 1) + u30(0);
        }
        b.metadata = {uint32_t(metadata.size()), metadataBytes};
        Bytes tail = u30(uint32_t(instances.size()));
        for (const Bytes& i : instances)
            tail = tail + i;
        for (const Bytes& c : classes)
            tail = tail + c;
        tail = tail + u30(uint32_t(scripts.size()));
        for (const Bytes& s : scripts)
            tail = tail + s;
        tail = tail + u30(uint32_t(bodies.size()));
        for (const Bytes& body : bodies)
            tail = tail + body;
        b.tail = tail + end;
        return b.bytes();
    }
};

// `count` plain methods without parameters, names or flags.
inline std::vector<Bytes> plainMethods(uint32_t count, uint8_t flags = 0)
{
    return std::vector<Bytes>(count, methodRecord({}, 0, 0, flags));
}

} // namespace ovrik::test
