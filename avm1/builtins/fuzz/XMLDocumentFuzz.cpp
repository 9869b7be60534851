// Arbitrary bytes as XML text of the older engine: the first byte picks the SWF version
// (5 to 10) and ignoreWhite, the rest taken in pairs are the text's code units. The
// document is parsed, every node of the tree it keeps is read (name, value with its
// entities decoded, prefix, local name, namespace), then serialised, cloned deep and the
// copy serialised, and the first serialisation parsed into a second document. Parsing
// and every walk must end, stay inside the text and never recurse with the depth of the
// tree, which the sanitizers and the fuzzer's stack limit watch.
#include "avm1/builtins/XMLText.h"
#include "avm1/builtins/XMLTree.h"

#include "player/core/StringRep16.h"
#include "player/host/CorePlayer.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace vello;

void readTree(XMLNode* root)
{
    std::vector<XMLNode*> pending{root};
    while (!pending.empty()) {
        XMLNode* const node = pending.back();
        pending.pop_back();
        node->nodeName();
        node->nodeValue();
        node->prefix();
        node->localName();
        node->namespaceURI();
        node->lastChild();
        for (uint32_t i = 0; i < node->childCount(); ++i)
            pending.push_back(node->childAt(i));
    }
}

void parseAndWalk(CorePlayer& player, const std::vector<char16_t>& units, uint8_t mode)
{
    XMLDoc* const document = XMLDoc::create(player, nullptr, nullptr);
    document->m_ignoreWhiteMode = (mode & 8) ? XMLDoc::kIgnoreWhiteOn : XMLDoc::kIgnoreWhiteOff;
    StringRep16* const text = StringRep16::create(player.gc(), units.data(), int32_t(units.size()),
                                                  StringRep16::kCodePageUnicode);
    parseXML(*document, text);
    readTree(document);
    StringRep16* const written = serializeXML(*document);
    XMLNode* const copy = document->cloneNode(true);
    serializeXML(*copy);
    XMLDoc* const again = XMLDoc::create(player, nullptr, nullptr);
    parseXML(*again, written);
    serializeXML(*again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const int version = 5 + (mode & 7) % 6;
    std::vector<char16_t> units;
    for (size_t i = 1; i + 1 < size; i += 2)
        units.push_back(char16_t(data[i] | (data[i + 1] << 8)));

    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        std::optional<Gelmo::GCAutoEnter> enter(gc.get());
        auto player = std::make_unique<CorePlayer>(gc.get());
        // The collector's hooks: the name table forgets the names a collection frees.
        player->attachSupportHooks();
        {
            test::TestSecurityContexts contexts(*player);
            player->security().setCurrentContext(contexts.make(kSandboxRemote, version));
            player->version().setCurrentSwfVersion(version);
            parseAndWalk(*player, units, mode);
            player->version().setCurrentSwfVersion(0);
            player->security().setCurrentContext(nullptr);
        }
        player.reset();
        enter.reset();
        gc.reset();
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
