// XML text into a tree, E4X reads and markup. `new XML(text)` of a document of about
// 1 MB is measured against the tokenizer alone over the same text (the baseline: what
// building the tree adds); reading a named child of an element with 100 children
// against reading index 0 of the same object (the baseline: a read that makes no list);
// `toXMLString` of a 1 MB document whose records are in two namespaces against the
// tokenizer reading that document's text, where the markup written should cost at most
// 1.5 times the reading.
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/XMLObject.h"
#include "vm/builtins/XMLTokenizer.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecCore.h"

#include "bench/BuiltinMachine.h"
#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace ovrik;

// A core with a toplevel over the built-in block, for the whole run.
struct Machine : tarmo::bench::BuiltinMachine {
    XMLClass* xmlClass() { return static_cast<XMLClass*>(toplevel()->xmlClass()); }
};

Machine& machine()
{
    static Machine m;
    return m;
}

// About 1 MB of records with attributes, text and nesting.
String* megabyteDocument(AvmCore& core)
{
    std::string text = "<catalog>";
    for (int i = 0; text.size() < 1000000; ++i) {
        text += "<item id=\"" + std::to_string(i) + "\" kind=\"book\"><title>Title number " + std::to_string(i) +
                "</title><price currency=\"EUR\">" + std::to_string(i % 97) + ".50</price><note>a &amp; b</note></item>";
    }
    text += "</catalog>";
    return core.newStringLatin1(text.c_str(), int32_t(text.size()));
}

// Reads the whole document `makeDocument` writes into tokens, as `new XML` does.
void tokenizeDocument(benchmark::State& state, String* (*makeDocument)(AvmCore&))
{
    Machine& m = machine();
    String* text = makeDocument(m.core());
    tarmo::bench::loop(state, [&] {
        XMLTokenizer tokenizer(&m.core(), text);
        tokenizer.restart(true);
        tokenizer.trimText = true;
        XMLToken token(m.gc());
        int32_t count = 0;
        while (tokenizer.getNext(token) == XMLTokenizer::kToken)
            ++count;
        benchmark::DoNotOptimize(count);
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * text->length());
}

void BM_TokenizeOneMegabyte(benchmark::State& state)
{
    tokenizeDocument(state, megabyteDocument);
}
BENCHMARK(BM_TokenizeOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_NewXMLOneMegabyte(benchmark::State& state)
{
    Machine& m = machine();
    String* text = megabyteDocument(m.core());
    tarmo::bench::loop(state, [&] {
        Atom argv[] = {nullObjectAtom, stringAtom(text)};
        benchmark::DoNotOptimize(m.xmlClass()->construct(1, argv));
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * text->length());
}
BENCHMARK(BM_NewXMLOneMegabyte)->Unit(benchmark::kMillisecond);

// About 1 MB of records with attributes and text in two namespaces: the catalogue's, the
// default, and the prices', with a prefix on elements and attributes.
String* namespacedMegabyteDocument(AvmCore& core)
{
    std::string text = "<catalog xmlns=\"urn:tarmo:catalog\" xmlns:m=\"urn:tarmo:money\">";
    for (int i = 0; text.size() < 1000000; ++i) {
        text += "<item id=\"" + std::to_string(i) + "\" kind=\"book\"><title>Title number " + std::to_string(i) +
                "</title><m:price m:currency=\"EUR\">" + std::to_string(i % 97) +
                ".50</m:price><note>a &amp; b</note></item>";
    }
    text += "</catalog>";
    return core.newStringLatin1(text.c_str(), int32_t(text.size()));
}

void BM_TokenizeNamespacedMegabyte(benchmark::State& state)
{
    tokenizeDocument(state, namespacedMegabyteDocument);
}
BENCHMARK(BM_TokenizeNamespacedMegabyte)->Unit(benchmark::kMillisecond);

void BM_ToXMLStringOneMegabyte(benchmark::State& state)
{
    Machine& m = machine();
    String* text = namespacedMegabyteDocument(m.core());
    Atom argv[] = {nullObjectAtom, stringAtom(text)};
    XMLObject* x = XMLObject::as(m.xmlClass()->construct(1, argv));
    int64_t written = 0;
    tarmo::bench::loop(state, [&] {
        String* markup = x->toXMLString();
        written = markup->length();
        benchmark::DoNotOptimize(markup);
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * written);
}
BENCHMARK(BM_ToXMLStringOneMegabyte)->Unit(benchmark::kMillisecond);

// An element with 100 children, one of them named `target`.
XMLObject* hundredChildren(Machine& m)
{
    std::string text = "<r>";
    for (int i = 0; i < 100; ++i)
        text += i == 50 ? "<target/>" : "<other/>";
    text += "</r>";
    Atom argv[] = {nullObjectAtom, stringAtom(m.core().newStringLatin1(text.c_str()))};
    return XMLObject::as(m.xmlClass()->construct(1, argv));
}

void BM_ReadIndexZero(benchmark::State& state)
{
    Machine& m = machine();
    XMLObject* x = hundredChildren(m);
    tarmo::bench::loop(state, [&] { benchmark::DoNotOptimize(x->getUintProperty(0)); });
}
BENCHMARK(BM_ReadIndexZero);

void BM_ReadNamedChild(benchmark::State& state)
{
    Machine& m = machine();
    XMLObject* x = hundredChildren(m);
    const Multiname name(m.core().findPublicNamespace(), m.core().internStringLatin1("target"));
    tarmo::bench::loop(state, [&] { benchmark::DoNotOptimize(x->getMultinameProperty(&name)); });
}
BENCHMARK(BM_ReadNamedChild);

} // namespace

BENCHMARK_MAIN();
