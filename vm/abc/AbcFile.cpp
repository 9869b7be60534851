#include "vm/abc/AbcFile.h"

#include "vm/core/AvmCore.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/String.h"

#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <cstdlib>
#include <cstring>

namespace ovrik {

void BitSet::set(uint32_t bit)
{
    const uint32_t needed = bit / kBitsPerWord + 1;
    if (needed > m_capacity) {
        const uint32_t capacity = needed > 2 * m_capacity ? needed : 2 * m_capacity;
        auto* grown = static_cast<uintptr_t*>(std::calloc(capacity, sizeof(uintptr_t)));
        if (!grown)
            TARMO_FATAL("no memory for a debugger bit set");
        std::memcpy(grown, words(), m_capacity * sizeof(uintptr_t));
        std::free(m_outOfLine);
        m_outOfLine = grown;
        m_capacity = capacity;
    }
    words()[bit / kBitsPerWord] |= uintptr_t(1) << (bit % kBitsPerWord);
}

void BitSet::reset()
{
    std::free(m_outOfLine);
    m_outOfLine = nullptr;
    m_capacity = kInlineWords;
    std::memset(m_inline, 0, sizeof m_inline);
}

AbcFile::AbcFile(AvmCore* core, uint32_t size)
    : m_core(core)
    , m_sources(core->gc(), Gelmo::ListBase::kFirstCapacity)
    , m_size(size)
{
    Gelmo::GC::writeBarrier(core->gc(), this, &m_sourcesByName, HeapHashtable::create(core->gc(), 2));
}

AbcFile::~AbcFile()
{
    m_sourcesByName = nullptr;
}

SourceFile* AbcFile::sourceNamed(const String*) const
{
    return nullptr;
}

void AbcFile::sourceAdd(SourceFile*) {}

SourceFile::SourceFile(Gelmo::GC* gc, String* name)
    : m_functions(gc, Gelmo::ListBase::kFirstCapacity)
{
    Gelmo::GC::writeBarrierRC(gc, this, &m_name, name);
}

SourceFile::~SourceFile()
{
    Gelmo::GC::clearRC(&m_name);
}

void SourceFile::addLine(int32_t, MethodInfo*) {}

DebuggerMethodInfo::DebuggerMethodInfo(Gelmo::GC* gc, int32_t localCount, int32_t codeSize, int32_t maxScopeDepth)
    : m_localNames(gc)
    , m_localCount(localCount)
    , m_codeSize(codeSize)
    , m_maxScopeDepth(maxScopeDepth)
{
}

void DebuggerMethodInfo::setFile(AbcFile* file)
{
    Gelmo::GC::writeBarrier(gc(), this, &m_file, file);
}

void DebuggerMethodInfo::setLocalName(uint32_t index, String* name)
{
    TARMO_ASSERT(index < uint32_t(m_localCount));
    while (m_localNames.length() <= index)
        m_localNames.add(nullptr);
    m_localNames.set(index, name);
}

} // namespace ovrik
