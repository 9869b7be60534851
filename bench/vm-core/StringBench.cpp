// Strings: interning (names that are already interned, and new ones) and concatenation
// (appending to a growing String, and joining two unrelated Strings).
#include "vm/core/String.h"
#include "vm/core/StringTable.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ovrik::String;
using ovrik::StringTable;

constexpr size_t kNameCount = 4096;

// A heap, a collector and a string table for one benchmark.
class Strings {
public:
    Strings()
    {
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_table = std::make_unique<StringTable>(m_gc.get());
    }
    ~Strings()
    {
        m_table.reset();
        m_gc.reset();
    }

    Gelmo::GC* gc() const { return m_gc.get(); }
    StringTable& table() const { return *m_table; }

private:
    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<StringTable> m_table;
};

// Property-like names: short identifiers with a numeric tail.
std::vector<std::string> names(const char* stem)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < kNameCount; ++i)
        out.push_back(stem + std::to_string(i * 7919 % 100000));
    return out;
}

// Looking up names that are interned already, from fresh Strings of the same text (the
// path of every name an ABC block or a native hands in).
void BM_InternHit(benchmark::State& state)
{
    Strings s;
    const std::vector<std::string> texts = names("propertyName");
    std::vector<String*> interned;
    for (const std::string& t : texts)
        interned.push_back(s.table().internStringLatin1(t.c_str()));
    Gelmo::GCRoot root(s.gc(), interned.data(), interned.size() * sizeof(String*));
    std::vector<String*> fresh;
    for (const std::string& t : texts)
        fresh.push_back(s.table().newStringLatin1(t.c_str()));
    Gelmo::GCRoot freshRoot(s.gc(), fresh.data(), fresh.size() * sizeof(String*));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.table().internString(fresh[i]));
        i = (i + 1) % kNameCount;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_InternHit);

// Interning texts never seen before, from C text (table growth included).
void BM_InternNew(benchmark::State& state)
{
    Strings s;
    char text[32];
    uint64_t n = 0;
    for (auto _ : state) {
        const int length = snprintf(text, sizeof text, "fresh%llu", static_cast<unsigned long long>(n++));
        benchmark::DoNotOptimize(s.table().internStringLatin1(text, length));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_InternNew);

// s = s + piece, the loop that builds a text: most appends extend the buffer in place.
void BM_AppendToGrowingString(benchmark::State& state)
{
    Strings s;
    String* piece = s.table().newStringLatin1("piece, ");
    const int64_t appendsPerText = state.range(0);
    for (auto _ : state) {
        String* text = s.table().emptyString();
        for (int64_t i = 0; i < appendsPerText; ++i)
            text = String::append(s.table(), text, piece);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * appendsPerText);
    state.SetBytesProcessed(int64_t(state.iterations()) * appendsPerText * piece->length());
}
BENCHMARK(BM_AppendToGrowingString)->Arg(16)->Arg(1024);

// s = piece + s, 300 times, past 2 KB, against std::string doing the same: every
// prepend makes a new String, so the large ones take and give back page runs.
constexpr int kPrepends = 300;

void BM_PrependToGrowingString(benchmark::State& state)
{
    Strings s;
    String* piece = s.table().newStringLatin1("a piece ");
    tarmo::bench::loop(state, [&] {
        String* text = s.table().emptyString();
        for (int i = 0; i < kPrepends; ++i)
            text = String::append(s.table(), piece, text);
        benchmark::DoNotOptimize(text);
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kPrepends);
}
BENCHMARK(BM_PrependToGrowingString);

void BM_StdStringPrepend(benchmark::State& state)
{
    const std::string piece = "a piece ";
    tarmo::bench::loop(state, [&] {
        std::string text;
        for (int i = 0; i < kPrepends; ++i)
            text = piece + text;
        benchmark::DoNotOptimize(text.data());
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kPrepends);
}
BENCHMARK(BM_StdStringPrepend);

// a + b of two unrelated short Strings: a new String every time.
void BM_ConcatTwo(benchmark::State& state)
{
    Strings s;
    String* left = s.table().newStringLatin1("left-hand text ");
    String* right = s.table().newStringLatin1("and the right");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.table().concatStrings(left, right));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ConcatTwo);

} // namespace
