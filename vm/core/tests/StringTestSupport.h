// A process heap, a collector and a string table for the length of one test, and the
// helpers that keep a dead object's address off the stack so that a conservative scan
// of the test's own frames cannot keep it alive.
#pragma once

#include "vm/core/String.h"
#include "vm/core/StringTable.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/GCWeakRef.h"
#include "memory/ZeroCountTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace ovrik::test {

class StringTest : public ::testing::Test {
protected:
    StringTest()
    {
        // A test that failed half-way may have left its heap behind.
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_strings = std::make_unique<StringTable>(m_gc.get());
    }
    ~StringTest() override
    {
        m_strings.reset();
        m_gc.reset();
        Gelmo::GCHeap::destroy();
    }

    Gelmo::GC* gc() const { return m_gc.get(); }
    StringTable& strings() const { return *m_strings; }

    String* latin1(const char* text) { return strings().newStringLatin1(text); }
    String* wide(std::u16string_view units)
    {
        return String::createWithCapacity(gc(), units.data(), int32_t(units.size()), String::Width::k16, false, 0);
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<StringTable> m_strings;
};

// The units of a String as 16-bit text, for comparisons in expectations.
inline std::u16string unitsOf(const String* s)
{
    std::u16string out;
    for (int32_t i = 0; i < s->length(); ++i)
        out += s->charCodeAt(i);
    return out;
}

inline std::u16string u16(const char* latin1)
{
    std::u16string out;
    for (const char* p = latin1; *p; ++p)
        out += char16_t(uint8_t(*p));
    return out;
}

// Overwrites the stack below the caller's frame, where the frames of earlier calls
// left their locals and spilled registers. Without the address sanitizer's redzones,
// so that the array covers the whole frame.
__attribute__((noinline, no_sanitize_address)) inline void clearStackBelow()
{
    char area[32 * 1024];
    std::memset(area, 0, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

// A collection, and a reap of the zero-count table, that cannot see what earlier calls
// of the test left on the stack. Inlined into the caller, so that their own frames land
// on cleared memory.
__attribute__((always_inline)) inline void collectWithCleanStack(Gelmo::GC* gc)
{
    clearStackBelow();
    gc->collect();
}

__attribute__((always_inline)) inline void reapWithCleanStack(Gelmo::GC* gc)
{
    clearStackBelow();
    Gelmo::ZeroCountTable::of(gc).reap();
}

} // namespace ovrik::test
