// The XML token array (id 300): the token objects and their members, an error's result
// with the tokens before it, the end at once, and the argument rules.
#include "avm1/builtins/XMLTokenArray.h"

#include "player/core/CString.h"
#include "player/script2/tests/NativeCallFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

class XMLTokenArrayTest : public test::NativeCallFixture {
protected:
    XMLTokenArrayTest() { installXMLTokenArray(); }

    ScriptAtom run(const std::vector<ScriptAtom>& args)
    {
        ScriptAtom function;
        player().newNativeFunction(300, 0, false, function);
        for (size_t i = args.size(); i-- > 0;)
            player().stack().push(args[i]);
        player().scriptCalls().callMethod(function.object(), nullptr, player().scriptNames().names().m_emptyStringAtom,
                                          int32_t(args.size()), false, nullptr, 0, false);
        function.release();
        return player().stack().pop();
    }
    ScriptAtom member(ScriptObject* object, const char* key)
    {
        ScriptProperty* const slot = object ? object->findMember(name(key)) : nullptr;
        return slot ? slot->m_value : ScriptAtom();
    }
    std::string text(const ScriptAtom& value)
    {
        const OwnedCString converted(player().scriptConversions().toString(value));
        return converted ? converted.get() : "";
    }
    // "type:value" of each token, "/" after an empty element, attributes in braces.
    std::string tokens(ScriptObject* array)
    {
        std::string out;
        for (int i = 0;; ++i) {
            ScriptObject* const token = member(array, std::to_string(i).c_str()).object();
            if (!token)
                return out;
            out += text(member(token, "type")) + ":" + text(member(token, "value"));
            if (member(token, "empty").word() == ScriptAtom::kTrue)
                out += "/";
            ScriptPropertyIterator attributes(member(token, "attrs").object(), false);
            while (ScriptProperty* const attribute = attributes.next())
                out += "{" + text(attribute->getNameAtom()) + "=" + text(attribute->m_value) + "}";
            out += " ";
        }
    }
};

TEST_F(XMLTokenArrayTest, TokensBecomeObjectsOfTheArray)
{
    const struct {
        const char* text;
        bool ignoreWhite;
        double result;
        const char* tokens;
    } cases[] = {
        {"", false, 0, ""},
        {"<a x=\"1\" y='&lt;'>t &amp; u</a><b/>", false, 0, "1:a{y=<}{x=1} 3:t & u 1:/a 1:b/ "},
        {"<a> </a>", true, 0, "1:a 1:/a "},
        {"<?xml v?><![CDATA[c]]><!DOCTYPE d>", false, 0, "4:<?xml v?> 6:c 5:<!DOCTYPE d> "},
        {"<a>x<b =", false, -6, "1:a 3:x "},
    };
    for (const auto& c : cases) {
        ScriptObject* const array = player().newArray(0);
        const ScriptAtom result = run({string(c.text), word(array), number(c.ignoreWhite ? 1 : 0)});
        EXPECT_EQ(player().scriptConversions().toNumber(result), c.result) << c.text;
        EXPECT_EQ(tokens(array), c.tokens) << c.text;
    }
}

TEST_F(XMLTokenArrayTest, ExactlyThreeArgumentsAndAnOutputObject)
{
    ScriptObject* const array = player().newArray(0);
    const std::vector<std::vector<ScriptAtom>> refused = {
        {string("<a/>"), word(array)},
        {string("<a/>"), word(array), number(0), number(0)},
        {string("<a/>"), string("no object"), number(0)},
    };
    for (const auto& args : refused) {
        EXPECT_TRUE(run(args).isUndefined()) << args.size();
        EXPECT_EQ(array->findMember(name("0")), nullptr) << args.size();
    }
}

} // namespace
} // namespace vello
