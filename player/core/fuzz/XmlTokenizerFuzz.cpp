// Arbitrary bytes as text through both tokenizer forms: the 8-bit one over the bytes (to
// their first NUL) in the version, code-page, blank and condensing modes the first byte
// picks, the 16-bit one over the bytes taken in pairs as code units; every token's
// attributes are looked up, and the 8-bit text tokens decoded once more. The texts sit in
// blocks of exactly their size, so the sanitizers see any read past them.
#include "player/core/XmlTokenizer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace vello;

void tokenize8(const char* text, uint8_t mode)
{
    XmlTokenizer tokenizer;
    tokenizer.init(text, 5 + mode % 4, (mode & 4) != 0, (mode & 8) != 0, (mode & 16) != 0);
    tokenizer.m_condenseWhite = (mode & 32) != 0;
    if (mode & 64)
        tokenizer.m_codePage = 6;
    XmlTag tag;
    // Every token takes input, so the count of tokens is bounded by the bytes.
    while (tokenizer.next(tag, kPlayerEntityTable) == XmlResult::kToken) {
        int32_t number = 0;
        double value = 0;
        tag.getAttribute("domain");
        tag.getAttributeInt("port", number);
        tag.getAttributeDouble("n", value);
        if (tag.m_type == XmlTokenType::Text && tag.m_text)
            tokenizer.decodeEntities(tag.m_text, kPlayerEntityTable);
    }
}

void tokenize16(const char16_t* text, uint8_t mode)
{
    XmlTokenizer16 tokenizer;
    tokenizer.init(text, 5 + mode % 4, (mode & 4) != 0, (mode & 16) != 0);
    XmlTag16 tag;
    while (tokenizer.next(tag) == XmlResult::kToken)
        tag.getAttribute("domain");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    auto text = std::make_unique<char[]>(size + 1);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    tokenize8(text.get(), mode);

    const size_t units = size / 2;
    auto wide = std::make_unique<char16_t[]>(units + 1);
    for (size_t i = 0; i < units; ++i)
        wide[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    wide[units] = 0;
    tokenize16(wide.get(), mode);
    return 0;
}
