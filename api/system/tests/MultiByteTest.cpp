// The player toplevel's character-set conversions over both real libraries, as the
// byte streams reach them: named character sets, the UTF-16 pages, '?' for what a page
// lacks, unknown names, and the system code page's text under the code-page mode.
#include "testsupport/PlayerApiTest.h"

#include "vm/builtins/ByteArray.h"
#include "vm/core/String.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class MultiByteTest : public PlayerApiTest {
protected:
    ByteArrayObject* bytes(std::vector<uint8_t> content)
    {
        ByteArrayObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = dynamic_cast<ByteArrayObject*>(toplevel->constructObject(toplevel->byteArrayClass(), ""));
                      for (uint8_t byte : content)
                          made->writeByte(byte);
                      made->set_position(0);
                  }),
                  nullptr);
        return made;
    }
    std::u16string units(String* text)
    {
        const Utf16StringHolder held(text);
        return held.units() ? std::u16string(held.units(), size_t(held.length())) : u"(null)";
    }
};

TEST_F(MultiByteTest, NamedSetsAndCodePagesDecodeAndEncode)
{
    EXPECT_EQ(toplevel->codePageFromCharSet(str("shift_jis")), 932);
    EXPECT_EQ(toplevel->codePageFromCharSet(str("UTF-8")), 65001);
    EXPECT_EQ(toplevel->codePageFromCharSet(str("no-such-set")), 0);
    EXPECT_EQ(toplevel->codePageFromCharSet(nullptr), 0);

    struct Case {
        const char* name;
        int32_t codePage;
        std::vector<uint8_t> data;
        uint32_t length;
        std::u16string text;
        uint32_t position;
    };
    const Case cases[] = {
        {"big-endian UTF-16", 1201, {0x00, 0x41, 0x00, 0x42}, 4, u"AB", 4},
        {"an odd count reads an even one", 1200, {0x41, 0x00, 0x42, 0x00, 0x43}, 5, u"AB", 4},
        {"a zero ends the text", 65001, {'a', 0, 'b'}, 3, u"a", 3},
        {"shift_jis", 932, {0x82, 0xA0, 0x41}, 3, u"\u3042A", 3},
    };
    for (const Case& c : cases) {
        ByteArrayObject* input = bytes(c.data);
        String* text = nullptr;
        EXPECT_EQ(asMovie([&] { text = toplevel->decodeMultiByte(c.codePage, c.length, &input->byteArray()); }), nullptr)
            << c.name;
        EXPECT_EQ(units(text), c.text) << c.name;
        EXPECT_EQ(input->byteArray().position(), c.position) << c.name;
    }

    ByteArrayObject* japanese = bytes({0x82, 0xA0, 0x82, 0xA2});
    String* read = nullptr;
    EXPECT_EQ(asMovie([&] { read = japanese->readMultiByte(4, str("shift_jis")); }), nullptr);
    EXPECT_EQ(units(read), u"\u3042\u3044");

    ByteArrayObject* output = bytes({});
    EXPECT_EQ(asMovie([&] { output->writeMultiByte(core.newStringUTF16(u"A\u3042"), str("windows-1252")); }), nullptr);
    EXPECT_EQ(output->get_length(), 2u);
    EXPECT_EQ(output->byteArray().buffer()[1], '?') << "what the page lacks";
}

TEST_F(MultiByteTest, SystemCodePageTextOnlyUnderTheMode)
{
    const uint8_t latin[] = {'c', 'a', 'f', 0x8E, 0};
    EXPECT_EQ(toplevel->stringFromNativeText(latin, 4), nullptr) << "the mode is off: read as UTF-8";
    player.intakeHost()->useCodePage = true;
    EXPECT_EQ(units(toplevel->stringFromNativeText(latin, 4)), u"caf\u00E9") << "Mac OS Roman";
    player.intakeHost()->useCodePage = false;
}

} // namespace
} // namespace ovrik::test
