// The debugger's records of loaded code: one AbcFile per ABC block, one SourceFile per
// source file its methods name, and per method a DebuggerMethodInfo, which its pool
// keeps while a debugger exists.
//
// Only the registration of a compiled module's per-method debug records makes them,
// and no module of this product carries such records. The records keep nothing: a
// block's file never finds a source by name, adding a source keeps nothing, and a
// source's line table stays empty. A method with a source file therefore gets a fresh
// SourceFile that nothing retains once its lines are recorded.
#pragma once

#include "memory/GCObject.h"
#include "memory/List.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class HeapHashtable;
class MethodInfo;
class SourceFile;
class String;

// A set of bit positions: four words inside the set, out-of-line words from the plain
// allocator once a position needs more.
class BitSet {
public:
    static constexpr uint32_t kInlineWords = 4;

    BitSet() = default;
    ~BitSet() { reset(); }
    BitSet(const BitSet&) = delete;
    BitSet& operator=(const BitSet&) = delete;

    void set(uint32_t bit);
    bool get(uint32_t bit) const
    {
        const uint32_t word = bit / kBitsPerWord;
        return word < m_capacity && (words()[word] >> (bit % kBitsPerWord)) & 1;
    }
    uint32_t capacityWords() const { return m_capacity; }
    // Frees the out-of-line words and clears every bit.
    void reset();

private:
    static constexpr uint32_t kBitsPerWord = 8 * sizeof(uintptr_t);

    uintptr_t* words() { return m_capacity > kInlineWords ? m_outOfLine : m_inline; }
    const uintptr_t* words() const { return m_capacity > kInlineWords ? m_outOfLine : m_inline; }

    uint32_t m_capacity = kInlineWords;
    uintptr_t m_inline[kInlineWords] = {};
    uintptr_t* m_outOfLine = nullptr;
};

class AbcInfo : public Gelmo::GCFinalizedObject {
public:
    ~AbcInfo() override = default;
};

class SourceInfo : public Gelmo::GCFinalizedObject {
public:
    ~SourceInfo() override = default;
};

class AbcFile final : public AbcInfo {
public:
    // The record of a block of `size` bytes.
    AbcFile(AvmCore* core, uint32_t size);
    ~AbcFile() override;

    AvmCore* core() const { return m_core; }
    uint32_t size() const { return m_size; }

    // The source file of that name: none, ever.
    SourceFile* sourceNamed(const String* name) const;
    // Keeps nothing.
    void sourceAdd(SourceFile* source);

private:
    AvmCore* m_core;
    HeapHashtable* m_sourcesByName = nullptr;
    Gelmo::List<SourceFile*> m_sources;
    uint32_t m_size;
};

class SourceFile final : public SourceInfo {
public:
    SourceFile(Gelmo::GC* gc, String* name);
    ~SourceFile() override;

    String* name() const { return m_name; }
    // Records that `method` has code on `line`: keeps nothing.
    void addLine(int32_t line, MethodInfo* method);

    const BitSet& sourceLines() const { return m_sourceLines; }
    const BitSet& breakpoints() const { return m_breakpoints; }

private:
    String* m_name = nullptr;
    Gelmo::List<MethodInfo*> m_functions;
    BitSet m_sourceLines;
    BitSet m_breakpoints;
};

// What the debugger knows of one method: the sizes its body declares (a code size of
// -1 for compiled code), the record of its block, and the names of its locals.
class DebuggerMethodInfo final : public Gelmo::GCFinalizedObject {
public:
    // Its blocks hold pointers.
    static constexpr Gelmo::GCAllocFlags kAllocFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;

    DebuggerMethodInfo(Gelmo::GC* gc, int32_t localCount, int32_t codeSize, int32_t maxScopeDepth);
    ~DebuggerMethodInfo() override = default;

    int32_t localCount() const { return m_localCount; }
    int32_t codeSize() const { return m_codeSize; }
    int32_t maxScopeDepth() const { return m_maxScopeDepth; }

    AbcFile* file() const { return m_file; }
    void setFile(AbcFile* file);

    // The name of local `index`; null while it has none.
    String* localName(uint32_t index) const
    {
        return index < m_localNames.length() ? m_localNames.get(index) : nullptr;
    }
    // Names local `index`, which is below the local count.
    void setLocalName(uint32_t index, String* name);

private:
    AbcFile* m_file = nullptr;
    // Grown only as far as a local is named.
    Gelmo::RCList<String> m_localNames;
    int32_t m_localCount;
    int32_t m_codeSize;
    int32_t m_maxScopeDepth;
};

} // namespace ovrik
