// A 1 MB XML document (records of elements with attributes, text with entity references,
// a CDATA section and nesting) parsed into a document of the older engine, against
// libexpat reading the same text (as UTF-8) with handlers that count the elements,
// attributes and text it reports; target: at most 3x.
//
// Ours builds the whole tree (nodes, attribute objects, child arrays) and leaves text
// values undecoded until read, as a script's parse does; the baseline builds nothing.
#include "avm1/builtins/XMLText.h"
#include "avm1/builtins/XMLTree.h"

#include "player/core/StringRep16.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <memory>
#include <string>

namespace {

using namespace vello;

constexpr size_t kDocumentBytes = 1 << 20;

std::string makeDocument()
{
    std::string text = "<?xml version=\"1.0\"?><catalog>";
    for (int i = 0; text.size() < kDocumentBytes; ++i) {
        const std::string n = std::to_string(i);
        text += "<item id=\"i" + n + "\" kind=\"book\" price=\"" + std::to_string(i % 97) + ".50\">";
        text += "<title>Title &amp; subtitle " + n + "</title>";
        text += "<author first=\"Ann\" last=\"Lee\" />";
        text += "<note>Some plain text about item " + n + ", long enough to be a paragraph.</note>";
        if (i % 16 == 0)
            text += "<![CDATA[<raw> & data]]>";
        text += "</item>\n";
    }
    return text + "</catalog>";
}

const std::string& document()
{
    static const std::string text = makeDocument();
    return text;
}

struct World {
    World()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        player = std::make_unique<CorePlayer>(gc.get());
        // The collector's hooks: the name table forgets the names a collection frees.
        player->attachSupportHooks();
        player->version().setCurrentSwfVersion(10);
        const std::string& utf8 = document();
        std::u16string units(utf8.begin(), utf8.end());
        text = StringRep16::create(gc.get(), units.data(), int32_t(units.size()), StringRep16::kCodePageUnicode);
        text->buffer();
        root = std::make_unique<Gelmo::GCRoot>(gc.get(), &text, sizeof text);
    }
    ~World()
    {
        root.reset();
        player.reset();
        enter.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> enter;
    std::unique_ptr<CorePlayer> player;
    StringRep16* text = nullptr;
    std::unique_ptr<Gelmo::GCRoot> root;
};

void BM_XMLDocumentParse(benchmark::State& state)
{
    World world;
    tarmo::bench::loop(state, [&] {
        XMLDoc* const parsed = XMLDoc::create(*world.player, world.text, nullptr);
        benchmark::DoNotOptimize(parsed->m_status);
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}
BENCHMARK(BM_XMLDocumentParse)->Unit(benchmark::kMillisecond);

struct Counts {
    size_t elements = 0;
    size_t attributes = 0;
    size_t textBytes = 0;
};

void XMLCALL onStart(void* data, const XML_Char*, const XML_Char** attributes)
{
    auto* const counts = static_cast<Counts*>(data);
    ++counts->elements;
    for (; *attributes; attributes += 2)
        ++counts->attributes;
}

void XMLCALL onEnd(void*, const XML_Char*) {}

void XMLCALL onText(void* data, const XML_Char*, int length)
{
    static_cast<Counts*>(data)->textBytes += size_t(length);
}

void BM_LibexpatParse(benchmark::State& state)
{
    const std::string& text = document();
    tarmo::bench::loop(state, [&] {
        Counts counts;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetCharacterDataHandler(parser, onText);
        benchmark::DoNotOptimize(XML_Parse(parser, text.data(), int(text.size()), 1));
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(counts.elements);
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LibexpatParse)->Unit(benchmark::kMillisecond);

} // namespace
