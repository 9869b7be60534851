// Feeds arbitrary text to the XML tokenizer. The first byte chooses the mode: bit 0
// 16-bit units (the rest read in pairs), bit 1 ignoreWhite, bit 2 trimText, bit 3 content
// old enough that the text ends at its first U+0000. Every status must be one of the
// listed ones, every position inside the source, and every read inside it too (the
// sanitizers watch).
#include "vm/builtins/fuzz/FuzzText.h"
#include "vm/builtins/fuzz/FuzzWorld.h"
#include "vm/builtins/XMLTokenizer.h"

#include "vm/core/AvmCore.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/String.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace ovrik;

using FuzzWorld = fuzz::CoreWorld<AvmCore>;

bool isListedStatus(int32_t status)
{
    switch (status) {
    case XMLTokenizer::kToken:
    case XMLTokenizer::kEnd:
    case XMLTokenizer::kUnterminatedCDATA:
    case XMLTokenizer::kUnterminatedXMLDeclaration:
    case XMLTokenizer::kUnterminatedDoctype:
    case XMLTokenizer::kUnterminatedComment:
    case XMLTokenizer::kMalformedElement:
    case XMLTokenizer::kUnterminatedAttribute:
    case XMLTokenizer::kUnterminatedProcessingInstruction:
        return true;
    default:
        return false;
    }
}

void tokenize(AvmCore& core, String* source, uint8_t mode)
{
    XMLTokenizer tokenizer(&core, source);
    tokenizer.ignoreWhite = (mode & 2) != 0;
    tokenizer.trimText = (mode & 4) != 0;
    XMLToken token(core.gc());
    const int32_t length = tokenizer.source->length();
    for (;;) {
        const int32_t before = tokenizer.position;
        const int32_t status = tokenizer.getNext(token);
        if (!isListedStatus(status) || tokenizer.position < 0 || tokenizer.position > length)
            std::abort();
        if (status != XMLTokenizer::kToken)
            break;
        // A token always moves on, so the loop ends.
        if (tokenizer.position <= before || !token.text)
            std::abort();
        uint32_t index = 0;
        String* name = nullptr;
        String* value = nullptr;
        while (XMLTokenizer::nextAttribute(token, index, name, value)) {
            if (!name || !value)
                std::abort();
        }
    }
    // Decoding any range of the source as a whole.
    tokenizer.decodeText(0, length, (mode & 16) != 0);
    tokenizer.decodeText(length / 3, length - length / 3, false);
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

    if (mode & 8) {
        CodeContext* older = new (core.gc()) CodeContext(nullptr, CompatibilityFlags::create(core.gc(), 0));
        MethodFrame frame;
        frame.enter(&core, older);
        tokenize(core, source, mode);
        frame.exit(&core);
    } else {
        tokenize(core, source, mode);
    }
    world.gc->collect();
    return 0;
}
