#include "player/core/XmlTokenizer.h"

#include "player/core/CString.h"
#include "player/core/UtfConverters.h"

#include "memory/TextConv.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

// Tokens as one line: "<name a=v .../>" for a tag (attributes as the list holds them,
// last first), "T(text)", "D(...)" a declaration, "P(...)" a DOCTYPE, "C(...)" a CDATA
// section, then "!code" when the scan ended with an error.
std::string tagLine(const XmlTag& tag)
{
    std::string line = "<" + std::string(tag.m_text);
    for (const XmlAttribute* a = tag.m_attributes.get(); a; a = a->m_next.get())
        line += " " + std::string(a->m_name.get()) + "=" + a->m_value.get();
    return line + (tag.m_selfClosing ? "/>" : ">");
}

std::string tokenLine(XmlTokenType type, const std::string& text)
{
    switch (type) {
    case XmlTokenType::Text:
        return "T(" + text + ")";
    case XmlTokenType::Declaration:
        return "D(" + text + ")";
    case XmlTokenType::Doctype:
        return "P(" + text + ")";
    case XmlTokenType::CData:
        return "C(" + text + ")";
    default:
        return "?";
    }
}

std::string tokens8(const char* text, int32_t version, bool skipWhite)
{
    XmlTokenizer tokenizer;
    tokenizer.init(text, version, false, true, skipWhite);
    XmlTag tag;
    std::string line;
    for (int guard = 0; guard < 100; ++guard) {
        const int32_t result = tokenizer.next(tag, kPlayerEntityTable);
        if (result != XmlResult::kToken)
            return result == XmlResult::kEnd ? line : line + "!" + std::to_string(result);
        line += tag.m_type == XmlTokenType::Tag ? tagLine(tag) : tokenLine(tag.m_type, tag.m_text);
    }
    return line + "!loop";
}

std::string utf8Of(const char16_t* units, int32_t count)
{
    std::u16string copy(units, size_t(count));
    char* utf8 = utf16ToUTF8(copy.c_str(), false);
    std::string text = utf8 ? utf8 : "";
    freeCString(utf8);
    return text;
}

std::string tokens16(const char* text, int32_t version, bool skipWhite)
{
    char16_t* units = duplicateUTF8AsUTF16(text);
    XmlTokenizer16 tokenizer;
    tokenizer.init(units, version, false, skipWhite);
    XmlTag16 tag;
    std::string line;
    for (int guard = 0; guard < 100; ++guard) {
        const int32_t result = tokenizer.next(tag);
        if (result != XmlResult::kToken) {
            line += result == XmlResult::kEnd ? "" : "!" + std::to_string(result);
            break;
        }
        const std::string token = utf8Of(units + tag.m_start, tag.m_length);
        if (tag.m_type != XmlTokenType::Tag) {
            line += tokenLine(tag.m_type, token);
            continue;
        }
        EXPECT_EQ(tag.m_endTag, token[0] == '/') << text;
        line += "<" + token;
        for (const XmlAttribute16* a = tag.m_attributes.get(); a; a = a->m_next.get()) {
            line += " " + utf8Of(a->m_name.get(), int32_t(std::u16string(a->m_name.get()).size())) + "=" +
                    utf8Of(a->m_value.get(), int32_t(std::u16string(a->m_value.get()).size()));
        }
        line += tag.m_selfClosing ? "/>" : ">";
    }
    Gelmo::systemFree(units);
    return line;
}

TEST(XmlTokenizerTest, BothFormsReadTheGrammarAlike)
{
    struct Case {
        const char* text;
        int32_t version;
        bool skipWhite;
        const char* expected;
        // The 16-bit form's line where it differs (text tokens keep their entities,
        // entity names are matched with case, a character number is one unit).
        const char* expected16 = nullptr;
    };
    const Case cases[] = {
        {"<a/><b /></b>", 8, true, "<a/><b/></b>"},
        {"<a x=\"1\" x='2'>", 8, true, "<a x=2 x=1>"},
        {"<a x=1/>", 8, true, "!-6"},
        {"<a x/>", 8, true, "!-6"},
        {"<a x>", 8, true, "!-6"},
        {"<a =\"1\">", 8, true, "!-6"},
        {"<a x=\"<\"/>", 8, true, "!-8"},
        {"<a x=\"open", 8, true, "!-8"},
        {"<a x = ' v ' >", 8, true, "<a x= v >"},
        {"<a x=\"1\n2\"/>", 7, true, "<a x=1\n2/>"},
        {"<a x=\"1\n2\"/>", 6, true, "!-8"},
        {"<a x=\"1\r2\"/>", 6, true, "!-8"},
        {"< a>", 8, true, "!-6"},
        {"<>", 8, true, "!-6"},
        {"</>", 8, true, "!-6"},
        {"<a", 8, true, "!-6"},
        {"<a b", 8, true, "!-6"},
        {"&#65;&#x41;&amp;", 8, true, "T(AA&)", "T(&#65;&#x41;&amp;)"},
        {"&#X41; &foo; a & b", 8, true, "T(&#X41; &foo; a & b)"},
        {"&#; &#x; &#6x;", 8, true, "T(&#; &#x; &#6x;)"},
        {"<a x=\"&lt;&#x41;&AMP;&#65;\"/>", 8, true, "<a x=<A&A/>", "<a x=<A&AMP;A/>"},
        {"<a x=\"&#x263A;\"/>", 8, true, "<a x=\xE2\x98\xBA/>"},
        {"<a/><!-- <b/> --><c/>", 8, true, "<a/><c/>"},
        {"<a/><!-- never closed", 8, true, "<a/>!-5"},
        {"<!-x/>", 8, true, "<!-x/>"},
        {"<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA #IMPLIED>]><r/>", 8, true,
         "P(<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA #IMPLIED>]>)<r/>"},
        {"<!doctype r [<!ELEMENT r ANY>", 8, true, "!-4"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", 8, true,
         "D(<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>)<r/>"},
        {"<?xml version=\"1.0\"", 8, true, "!-3"},
        {"<![CDATA[x<y&amp;]]>", 8, true, "C(x<y&amp;)"},
        {"<![CDATA[x", 8, true, "!-2"},
        {" \r\n\t<a/> \n<b/>", 8, true, "<a/><b/>"},
        {"  x <a/>", 8, true, "T(  x )<a/>"},
        {"  <a/>  ", 8, false, "T(  )<a/>T(  )"},
        {"<a/>  ", 6, true, "<a/>"},
        {"<a/>  ", 5, true, "<a/>T()"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokens8(c.text, c.version, c.skipWhite), c.expected) << c.text;
        EXPECT_EQ(tokens16(c.text, c.version, c.skipWhite), c.expected16 ? c.expected16 : c.expected) << c.text;
    }
}

TEST(XmlTokenizerTest, AttributesAreFoundByTheirLastOccurrenceWithoutCase)
{
    XmlTokenizer tokenizer;
    tokenizer.init("<a Port=\"80\" port=\"843\" n=\"2.5e1\" z=\"x\"/>", 8, false, false, true);
    XmlTag tag;
    ASSERT_EQ(tokenizer.next(tag, kPlayerEntityTable), XmlResult::kToken);
    EXPECT_STREQ(tag.getAttribute("PORT"), "843");
    EXPECT_EQ(tag.getAttribute("absent"), nullptr);
    int32_t port = 0;
    EXPECT_TRUE(tag.getAttributeInt("port", port));
    EXPECT_EQ(port, 843);
    double number = 0;
    EXPECT_TRUE(tag.getAttributeDouble("n", number));
    EXPECT_EQ(number, 25.0);
    EXPECT_FALSE(tag.getAttributeInt("z", port));
    EXPECT_FALSE(tag.getAttributeDouble("absent", number));
    // A name shorter than the inline bytes lives there; a longer one on the heap.
    EXPECT_EQ(tag.m_text, tag.m_inline);
    tokenizer.init("<a-name-that-is-longer-than-thirty-two-bytes/>", 8, false, false, true);
    ASSERT_EQ(tokenizer.next(tag, kPlayerEntityTable), XmlResult::kToken);
    EXPECT_NE(tag.m_text, tag.m_inline);
    EXPECT_STREQ(tag.m_text, "a-name-that-is-longer-than-thirty-two-bytes");
}

TEST(XmlTokenizerTest, CharacterNumbersFollowTheVersionAndTheCodePageSetting)
{
    struct Case {
        int32_t version;
        bool useCodepage;
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        // Up to SWF 5 the bytes stand as they are.
        {5, false, "&#233;&#x4142;", "\xE9" "AB"},
        {8, false, "&#233;", "\xC3\xA9"},
        {8, true, "&#65;&#233;", "A" + Gelmo::convertToUTF8(std::string_view("\xE9"), Gelmo::TextEncoding::PlatformDefault)},
        // A table name gives its byte as it stands.
        {8, false, "&NBSP;", "\xA0"},
    };
    for (const Case& c : cases) {
        XmlTokenizer tokenizer;
        tokenizer.init(c.text, c.version, c.useCodepage, true, false);
        char* text = duplicateCString(c.text);
        tokenizer.decodeEntities(text, kPlayerEntityTable);
        EXPECT_EQ(std::string(text), c.expected) << c.text;
        freeCString(text);
    }
    XmlTokenizer16 tokenizer16;
    tokenizer16.init(u"", 8, true, false);
    std::u16string units = u"&#65;&#x4142;";
    tokenizer16.decodeEntities(units.data());
    EXPECT_EQ(std::u16string(units.c_str()), u"AAB") << "under the code-page setting a number is its bytes";
    tokenizer16.init(u"", 8, false, false);
    units = u"&#x4142;&nbsp;";
    tokenizer16.decodeEntities(units.data());
    EXPECT_EQ(std::u16string(units.c_str()), u"\x4142\xA0");
}

TEST(XmlTokenizerTest, CondensingBlanksAndTextTokens)
{
    char text[] = "a \t\r\n b  c\n";
    condenseBlanks(text);
    EXPECT_STREQ(text, "a b c ");

    XmlTokenizer tokenizer;
    tokenizer.init("x \n &amp;  y<a/>", 8, false, false, true);
    tokenizer.m_condenseWhite = true;
    XmlTag tag;
    ASSERT_EQ(tokenizer.next(tag, kPlayerEntityTable), XmlResult::kToken);
    EXPECT_STREQ(tag.m_text, "x & y");
    // A null text has nothing in it.
    tokenizer.init(nullptr, 8, false, true, true);
    EXPECT_EQ(tokenizer.next(tag, kPlayerEntityTable), XmlResult::kEnd);
    EXPECT_EQ(tag.m_type, XmlTokenType::None);
}

} // namespace
} // namespace vello
