// The XML tokenizer: the tokens and statuses of every markup form, whitespace handling,
// the cut at U+0000 and reference decoding, over 8-bit and 16-bit sources alike.
#include "testsupport/CoreTestSupport.h"

#include "vm/builtins/XMLTokenizer.h"

#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/MethodFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ovrik;
using coretest::text;

class XMLTokenizerTest : public coretest::HeapTest {
protected:
    // The source in 8-bit units when `wide` is false and every unit fits, else 16-bit.
    String* source(std::u16string_view units, bool wide)
    {
        if (!wide)
            return core.newStringUTF16(units.data(), int32_t(units.size()));
        return String::createWithCapacity(gc(), units.data(), int32_t(units.size()), String::Width::k16, false, 0);
    }

    // Each token as "type text [empty] [name=value ...]", each status as "status N".
    std::vector<std::string> tokens(XMLTokenizer& tokenizer)
    {
        std::vector<std::string> out;
        XMLToken token(gc());
        for (int guard = 0; guard < 16; ++guard) {
            const int32_t status = tokenizer.getNext(token);
            if (status != XMLTokenizer::kToken) {
                out.push_back("status " + std::to_string(status));
                return out;
            }
            std::string line = std::to_string(token.type) + " " + text(token.text);
            if (token.empty)
                line += " empty";
            uint32_t index = 0;
            String* name = nullptr;
            String* value = nullptr;
            while (XMLTokenizer::nextAttribute(token, index, name, value)) {
                EXPECT_TRUE(name->isInterned());
                line += " " + text(name) + "=" + text(value);
            }
            if (token.type == XMLToken::kTag) {
                EXPECT_TRUE(token.text->isInterned());
            }
            out.push_back(line);
        }
        return out;
    }

    AvmCore core{gc()};
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

TEST_F(XMLTokenizerTest, TokensAndStatuses)
{
    struct Case {
        std::u16string_view source;
        bool ignoreWhite;
        bool trimText;
        // Texts in UTF-8, as the strings print.
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {u"<a/>", false, false, {"1 a empty", "status -1"}},
        {u"</a>", false, false, {"1 /a", "status -1"}},
        {u"<a x='1' y=\"2\">", false, false, {"1 a x=1 y=2", "status -1"}},
        {u"<a  x = \"&lt;&#65;\" >t</a>", false, false, {"1 a x=<A", "3 t", "1 /a", "status -1"}},
        {u"<a x=1>", false, false, {"status -6"}},
        {u"<a x>", false, false, {"status -6"}},
        {u"<a", false, false, {"status -6"}},
        {u"<>", false, false, {"status -6"}},
        {u"<a x=\"<\">", false, false, {"status -8"}},
        {u"<a x=\"1", false, false, {"status -8"}},
        {u"<![CDATA[x", false, false, {"status -2"}},
        {u"<![cdata[<x>]]>", false, false, {"4 <x>", "status -1"}},
        {u"<?xml version", false, false, {"status -3"}},
        {u"<!DOCTYPE a [<!ENTITY b \"c\">]><a/>", false, false,
         {"10 <!DOCTYPE a [<!ENTITY b \"c\">]>", "1 a empty", "status -1"}},
        {u"<!DOCTYPE a [<b>", false, false, {"status -4"}},
        {u"<!-- x", false, false, {"status -5"}},
        {u"<!-- x -->", false, false, {"8  x ", "status -1"}},
        {u"<?pi x", false, false, {"status -11"}},
        {u"<?pi x?>", false, false, {"7 pi x", "status -1"}},
        {u"<?XML v=\"1\"?>", false, false, {"13 XML v=\"1\"", "status -1"}},
        {u"<?xmlfoo?>", false, false, {"7 xmlfoo", "status -1"}},
        {u"  <a/>  ", true, false, {"1 a empty", "status -1"}},
        {u"  <a/>  ", false, false, {"3   ", "1 a empty", "3   ", "status -1"}},
        {u"  x  <a/>", true, true, {"3 x", "1 a empty", "status -1"}},
        {u"  x  <a/>", true, false, {"3 x  ", "1 a empty", "status -1"}},
        {u"  x  <a/>", false, true, {"3   x  ", "1 a empty", "status -1"}},
        {u"x&#32;<a/>", true, true, {"3 x", "1 a empty", "status -1"}},
        {u"\u00A0x\u00A0<a/>", true, true, {"3 \u00A0x\u00A0", "1 a empty", "status -1"}},
        {u"", false, false, {"status -1"}},
    };
    for (const bool wide : {false, true}) {
        for (const Case& c : cases) {
            XMLTokenizer tokenizer(&core, source(c.source, wide));
            tokenizer.ignoreWhite = c.ignoreWhite;
            tokenizer.trimText = c.trimText;
            const std::u16string units(c.source);
            EXPECT_EQ(tokens(tokenizer), c.expected)
                << "source " << text(core.newStringUTF16(units.data(), int32_t(units.size()))) << (wide ? " (16-bit)" : "");
        }
    }
}

TEST_F(XMLTokenizerTest, RestartReadsTheSourceAgain)
{
    XMLTokenizer tokenizer(&core, source(u"  <a/>", false));
    EXPECT_EQ(tokens(tokenizer), (std::vector<std::string>{"3   ", "1 a empty", "status -1"}));
    tokenizer.restart(true);
    EXPECT_EQ(tokens(tokenizer), (std::vector<std::string>{"1 a empty", "status -1"}));
}

TEST_F(XMLTokenizerTest, TheSourceEndsAtUPlus0000ForOlderContent)
{
    const std::u16string units(u"<a/>\0<b/>", 9);
    String* withNul = source(units, false);
    {
        XMLTokenizer whole(&core, withNul);
        // The U+0000 is a text token of its own (printed up to the unit, so empty).
        EXPECT_EQ(tokens(whole), (std::vector<std::string>{"1 a empty", "3 ", "1 b empty", "status -1"}));
    }

    CodeContext* older = new (gc()) CodeContext(nullptr, CompatibilityFlags::create(gc(), 0));
    MethodFrame frame;
    frame.enter(&core, older);
    XMLTokenizer cut(&core, withNul);
    XMLTokenizer empty(&core, source(std::u16string(u"\0<a/>", 5), true));
    frame.exit(&core);
    EXPECT_EQ(tokens(cut), (std::vector<std::string>{"1 a empty", "status -1"}));
    EXPECT_EQ(tokens(empty), (std::vector<std::string>{"status -1"}));
}

TEST_F(XMLTokenizerTest, DecodingReferences)
{
    struct Case {
        std::u16string_view source;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {u"&#65;", u"A"},
        {u"&#x41;", u"A"},
        {u"&#x0041;", u"A"},
        {u"&#0065;", u"A"},
        {u"&#X41;", u"&#X41;"},
        {u"&#65536;", u"&#65536;"},
        {u"&#xFFFF;", u"\uFFFF"},
        {u"&#x;", u"&#x;"},
        {u"&#;", u"&#;"},
        {u"&#1a;", u"&#1a;"},
        {u"&nbsp;", u"\u00A0"},
        {u"&NBSP;", u"&NBSP;"},
        {u"&foo;", u"&foo;"},
        {u"&amp;&quot;&apos;&lt;&gt;", u"&\"'<>"},
        {u"&ampx;", u"&ampx;"},
        {u"&;", u"&;"},
        {u"a&b", u"a&b"},
        {u"x&lt;y&z", u"x<y&z"},
        {u"&#0;", std::u16string_view(u"\0", 1)},
        {u"plain", u"plain"},
    };
    for (const bool wide : {false, true}) {
        for (const Case& c : cases) {
            String* s = source(c.source, wide);
            XMLTokenizer tokenizer(&core, s);
            for (const bool intern : {false, true}) {
                String* decoded = tokenizer.decodeText(0, s->length(), intern);
                const String* expected = core.newStringUTF16(c.expected.data(), int32_t(c.expected.size()));
                EXPECT_TRUE(equalUnits(decoded->text(), expected->text()))
                    << text(s) << " gave " << text(decoded) << (wide ? " (16-bit)" : "");
                EXPECT_EQ(decoded->isInterned(), intern) << text(s);
            }
        }
    }
    XMLTokenizer tokenizer(&core, source(u"ab", false));
    EXPECT_TRUE(tokenizer.decodeText(1, 1, false)->isEmpty());
}

} // namespace
