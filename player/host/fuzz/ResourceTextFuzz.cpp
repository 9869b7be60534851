// Feeds arbitrary bytes to the interface-text reader as a resource file: decoded by its
// mark, parsed into a document and filled into a table. No input may crash or read
// outside its bytes (the sanitizers watch); text without a mark decodes to itself, and
// filling a document twice gives the same table.
#include "player/host/ResourceManager.h"

#include "vm/builtins/fuzz/FuzzWorld.h"

#include "vm/core/AvmCore.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace ovrik;

using FuzzWorld = fuzz::CoreWorld<AvmCore>;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AvmCore& core = *fuzz::persistentWorld<FuzzWorld>().core;
    // The reader's own buffer: the bytes and their terminator.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size + rsc::ResourceBuffer::kTerminatorBytes]());
    std::memcpy(bytes.get(), data, size);

    const std::string text = rsc::decodeResourceText(bytes.get(), size);
    const bool marked = size >= 2 && ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE) ||
                                      (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF));
    if (!marked && (text.size() != size || std::memcmp(text.data(), data, size) != 0))
        std::abort();

    ElementE4XNode* document = rsc::parseResourceDocument(&core, core.newStringUTF8(text.data(), int32_t(text.size())));
    if (!document)
        return 0;
    rsc::TextStringDictionary dictionary;
    rsc::fillTextDictionary(document, dictionary);
    const size_t entries = dictionary.size();
    rsc::fillTextDictionary(document, dictionary);
    if (dictionary.size() != entries)
        std::abort();
    return 0;
}
