// Feeds arbitrary text to `new XML(text)` and its markup back to the text builder. The
// text may be refused (any script error is allowed), but markup the serialiser wrote
// must read back, and from the second round on reading and writing must give the same
// markup. The result is then normalised and assigned to through a list of its children,
// and written once more. The sanitizers watch every step.
//
// The builder takes names as the tokenizer reads them, with references decoded and
// without checking them, so a tree may hold a name with whitespace, "<" or a second
// colon in it, which no markup can carry. Markup must read back when every element
// and attribute name of the tree is an XML name; other trees are written all the same.
//
// The first byte chooses the settings: bit 0 16-bit units (the rest read in pairs),
// bit 1 whitespace kept, bit 2 comments and processing instructions kept, bit 3 pretty
// printing off, bits 4-5 the indent (2, 0, 4 or -1), bit 6 a string assigned (else an
// element), bit 7 the assignment past the end (else to the first child).
#include "vm/builtins/fuzz/FuzzText.h"
#include "vm/builtins/fuzz/FuzzWorld.h"
#include "vm/builtins/E4XNode.h"
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/XMLObject.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/ExecCore.h"
#include "vm/library/BuiltinStartup.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ovrik;

using FuzzWorld = fuzz::BuiltinWorld;

constexpr int32_t kIndents[] = {2, 0, 4, -1};

// `new XML(text)`, or nothing when the text is refused.
XMLObject* parse(AvmCore& core, XMLClass* xmlClass, String* text)
{
    TryFrame frame(&core);
    try {
        Atom argv[] = {nullObjectAtom, stringAtom(text)};
        return XMLObject::as(xmlClass->construct(1, argv));
    } catch (const ScriptException&) {
        frame.restoreForCatch();
        return nullptr;
    }
}

// Whether every element and attribute of the tree has an XML name.
bool namesAreXMLNames(AvmCore& core, const E4XNode* root)
{
    std::vector<const E4XNode*> pending{root};
    while (!pending.empty()) {
        const E4XNode* node = pending.back();
        pending.pop_back();
        const uint32_t kind = node->kind();
        if (kind == kElementNode || kind == kAttributeNode) {
            String* name = node->localName();
            if (name && !core.isXMLName(stringAtom(name)))
                return false;
        }
        for (uint32_t i = 0; i < node->attributeCount(); ++i)
            pending.push_back(node->attributeAt(i));
        for (uint32_t i = 0; i < node->childCount(); ++i)
            pending.push_back(node->childAt(i));
    }
    return true;
}

std::string bytesOf(String* s)
{
    std::string out;
    s->text().visit([&](auto units) {
        for (const auto unit : units) {
            out.push_back(char(unit & 0xFF));
            out.push_back(char(unit >> 8));
        }
    });
    return out;
}

void roundTrip(FuzzWorld& world, String* source, uint8_t mode)
{
    AvmCore& core = *world.core;
    auto* xmlClass = static_cast<XMLClass*>(world.toplevel->xmlClass());
    xmlClass->set_ignoreWhitespace((mode & 2) == 0);
    xmlClass->set_ignoreComments((mode & 4) == 0);
    xmlClass->set_ignoreProcessingInstructions((mode & 4) == 0);
    xmlClass->set_prettyPrinting((mode & 8) == 0);
    xmlClass->set_prettyIndent(kIndents[(mode >> 4) & 3]);

    XMLObject* x = parse(core, xmlClass, source);
    if (!x)
        return;
    String* first = x->toXMLString();
    XMLObject* again = parse(core, xmlClass, first);
    if (!again) {
        if (namesAreXMLNames(core, x->node()))
            std::abort();
        return;
    }
    const bool checked = namesAreXMLNames(core, again->node());
    String* second = again->toXMLString();
    XMLObject* third = parse(core, xmlClass, second);
    if (!third) {
        if (checked)
            std::abort();
        return;
    }
    if (checked && bytesOf(third->toXMLString()) != bytesOf(second))
        std::abort();

    // Changes of the read-back tree: errors are allowed, crashes are not.
    TryFrame frame(&core);
    try {
        third->normalize();
        XMLListObject* children = third->children();
        const uint32_t index = (mode & 128) ? children->length() : 0;
        Atom value = nullObjectAtom;
        if (mode & 64) {
            value = stringAtom(core.newStringLatin1("v"));
        } else {
            Atom argv[] = {nullObjectAtom, stringAtom(core.newStringLatin1("<z a=\"1\">t</z>"))};
            value = xmlClass->construct(1, argv);
        }
        children->setUintProperty(index, value);
        third->toXMLString();
        children->normalize();
        third->toXMLString();
    } catch (const ScriptException&) {
        frame.restoreForCatch();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzWorld world;
    if (size == 0)
        return 0;
    AvmCore& core = *world.core;
    const uint8_t mode = data[0];
    const uint8_t* text = data + 1;
    const size_t count = size - 1;

    String* source = fuzzInputText(core, text, count, (mode & 1) != 0);
    roundTrip(world, source, mode);
    // A collection walks the whole toplevel: now and then is enough to keep the heap
    // small and to check that what the runs left is sound.
    static uint32_t runs = 0;
    if (++runs % 32 == 0)
        world.gc->collect();
    return 0;
}
