// The XML tokenizer over a 1 MB document of elements with attributes, text and
// references, against the baseline of a bare scan of the same units for "<" (the least
// any tokenizer does). Compare the two throughputs of one run.
#include "vm/builtins/XMLTokenizer.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace ovrik;

constexpr size_t kDocumentBytes = 1024 * 1024;

class Document {
public:
    Document()
    {
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_enter = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
        m_core = std::make_unique<AvmCore>(m_gc.get());

        std::string text = "<?xml version=\"1.0\"?>\n<catalog>\n";
        for (size_t i = 0; text.size() < kDocumentBytes; ++i) {
            text += "  <item id=\"" + std::to_string(i) + "\" kind='book'>\n";
            text += "    <title>Volume " + std::to_string(i) + " &amp; notes &#65;</title>\n";
            text += "    <!-- entry -->\n    <price cur=\"EUR\">12.50</price>\n  </item>\n";
        }
        text += "</catalog>\n";
        m_source = m_core->newStringLatin1(text.data(), int32_t(text.size()));
    }
    ~Document()
    {
        m_core.reset();
        m_enter.reset();
        m_gc.reset();
    }

    AvmCore& core() { return *m_core; }
    String* source() const { return m_source; }

private:
    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<Gelmo::GCAutoEnter> m_enter;
    std::unique_ptr<AvmCore> m_core;
    String* m_source = nullptr;
};

void BM_TokenizeDocument(benchmark::State& state)
{
    Document document;
    XMLToken token(document.core().gc());
    int64_t tokens = 0;
    tarmo::bench::loop(state, [&] {
        XMLTokenizer tokenizer(&document.core(), document.source());
        tokenizer.restart(true);
        tokenizer.trimText = true;
        while (tokenizer.getNext(token) == XMLTokenizer::kToken)
            ++tokens;
        benchmark::DoNotOptimize(token.text);
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * document.source()->length());
    state.counters["tokens"] = benchmark::Counter(double(tokens), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TokenizeDocument)->Unit(benchmark::kMillisecond);

// The baseline: every "<" of the same document found, nothing made.
void BM_ScanForTags(benchmark::State& state)
{
    Document document;
    String* source = document.source();
    tarmo::bench::loop(state, [&] {
        int64_t found = 0;
        for (int32_t at = source->indexOfCharCode(u'<'); at >= 0; at = source->indexOfCharCode(u'<', at + 1))
            ++found;
        benchmark::DoNotOptimize(found);
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * source->length());
}
BENCHMARK(BM_ScanForTags)->Unit(benchmark::kMillisecond);

} // namespace
