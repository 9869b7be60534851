// XMLDocument.parseXML of a document of about 1 MB (records with attributes, text with
// references, nesting three deep), beside E4X's `new XML` of the same text, which reads
// it with the same tokenizer into its own tree. The ratio is what the legacy tree (a
// script object per node, attribute objects, the id map, the ancestor walk of each
// append) costs beside E4X's nodes; the target is at most 2.
#include "testsupport/PlayerApiTest.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using ovrik::Atom;
namespace pg = ovrik::playerglobal;

std::string documentText()
{
    std::string text = "<?xml version=\"1.0\"?><catalogue>";
    for (int i = 0; text.size() < (1u << 20); ++i) {
        const std::string n = std::to_string(i);
        text += "<record id=\"r" + n + "\" kind=\"entry\"><name>Item " + n +
                " &amp; more</name><price currency=\"EUR\">" + std::to_string(i % 97) +
                ".50</price><note>A line of text about item " + n + ", &lt;quoted&gt;.</note></record>";
    }
    return text + "</catalogue>";
}

struct Machine : ovrik::test::PlayerApiTest {
    Machine() { source = core.newStringLatin1(documentText().c_str()); }
    void TestBody() override {}
    using PlayerApiTest::asMovie;
    using PlayerApiTest::construct;
    using PlayerApiTest::str;
    using PlayerApiTest::toplevel;
    using PlayerApiTest::core;

    ovrik::String* source = nullptr;
};

void BM_XMLDocumentParseXML1MB(benchmark::State& state)
{
    Machine m;
    ovrik::ScriptObject* document = m.construct(pg::cid::XMLDocument);
    ovrik::String* parseName = m.str("parseXML");
    tarmo::bench::loop(state, [&] {
        if (m.asMovie([&] { m.toplevel->callPublicMethod(document->atom(), parseName, "S", m.source); }))
            state.SkipWithError("parseXML threw");
    });
}
BENCHMARK(BM_XMLDocumentParseXML1MB)->Unit(benchmark::kMillisecond);

void BM_E4XNewXML1MB(benchmark::State& state)
{
    Machine m;
    tarmo::bench::loop(state, [&] {
        ovrik::ScriptObject* xml = nullptr;
        if (m.asMovie([&] { xml = m.toplevel->constructObject(m.toplevel->xmlClass(), "S", m.source); }))
            state.SkipWithError("new XML threw");
        benchmark::DoNotOptimize(xml);
    });
}
BENCHMARK(BM_E4XNewXML1MB)->Unit(benchmark::kMillisecond);

} // namespace
