// QName over the built-in block: the names `QName(...)` and `new QName(...)` make, the
// `uri` and `localName` properties, enumeration and the compiled string form.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/builtins/QNameClass.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Namespace.h"

#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {
namespace {

class QNameTest : public CompiledLibraryTest {
protected:
    ClassClosure* qnameClass() { return toplevel->qnameClass(); }
    Atom qname(std::initializer_list<Atom> arguments) { return construct(qnameClass(), arguments); }
    Atom callQName(std::initializer_list<Atom> arguments)
    {
        std::vector<Atom> argv{nullObjectAtom};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return qnameClass()->call(int32_t(arguments.size()), argv.data());
    }
    // The uri as "null" or its text, and the local name, read as properties.
    std::string uriOf(Atom q)
    {
        const Atom uri = get(q, "uri");
        return isNull(uri) ? "null" : text(uri);
    }
    std::string localNameOf(Atom q) { return text(get(q, "localName")); }
    Atom ns(const char* uri)
    {
        return core.internNamespace(core.newNamespace(core.internStringLatin1(uri), NamespaceKind::Public,
                                                      core.currentApiMask()))
            ->toAtom();
    }
};

INSTANTIATE_TEST_SUITE_P(Debugger, QNameTest, ::testing::Bool(), debuggerName);

TEST_P(QNameTest, ConstructionMakesTheNamesOfItsArguments)
{
    const Atom q = qname({str("http://x"), str("a")});
    EXPECT_EQ(qname({q}), q);
    EXPECT_EQ(callQName({q}), q);
    const Atom copy = qname({undefinedAtom, q});
    EXPECT_NE(copy, q);
    EXPECT_EQ(uriOf(copy), "http://x");
    EXPECT_EQ(localNameOf(copy), "a");

    struct Case {
        const char* what;
        Atom made;
        const char* uri;
        const char* localName;
    };
    const Case cases[] = {
        {"new QName()", qname({}), "", ""},
        {"new QName('a')", qname({str("a")}), "", "a"},
        {"QName('*')", callQName({str("*")}), "null", "*"},
        {"new QName(null, 'a')", qname({nullObjectAtom, str("a")}), "null", "a"},
        {"new QName(undefined, 'a')", qname({undefinedAtom, str("a")}), "", "a"},
        {"new QName('u', undefined)", qname({str("u"), undefinedAtom}), "u", ""},
        {"new QName('u', '*')", qname({str("u"), str("*")}), "u", "*"},
        {"new QName(namespace, 'a')", qname({ns("n"), str("a")}), "n", "a"},
        {"new QName(q, 'b')", qname({q, str("b")}), "http://x", "b"},
        {"new QName('u', q)", qname({str("u"), q}), "u", "a"},
        {"new QName('u', 5)", qname({str("u"), makeIntAtom(5)}), "u", "5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uriOf(c.made), c.uri) << c.what;
        EXPECT_EQ(localNameOf(c.made), c.localName) << c.what;
    }

    // A name alone takes the default XML namespace of the moment.
    Namespace* saved = core.defaultXmlNamespace();
    core.setDefaultXmlNamespace(atomPtr<Namespace>(ns("u")));
    const Atom inDefault = qname({str("a")});
    core.setDefaultXmlNamespace(saved);
    EXPECT_EQ(uriOf(inDefault), "u");
}

TEST_P(QNameTest, EnumeratesUriThenLocalName)
{
    for (const Atom q : {qname({str("http://x"), str("a")}), callQName({str("*")})}) {
        ScriptObject* object = atomPtr<ScriptObject>(q);
        std::vector<std::pair<std::string, Atom>> seen;
        for (int32_t index = object->nextNameIndex(0); index != 0; index = object->nextNameIndex(index))
            seen.emplace_back(text(object->nextName(index)), object->nextValue(index));
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].first, "uri");
        EXPECT_EQ(seen[0].second, get(q, "uri"));
        EXPECT_EQ(seen[1].first, "localName");
        EXPECT_EQ(text(seen[1].second), localNameOf(q));
    }
}

TEST_P(QNameTest, StringFormShowsTheUriBeforeTheLocalName)
{
    const std::u16string privateUse(1, u'\uE000');
    const std::u16string versioned = u"http://x" + std::u16string(1, u'\uE001');
    const auto utf16 = [&](const std::u16string& s) {
        return stringAtom(core.internStringUTF16(s.data(), int32_t(s.size())));
    };
    struct Case {
        Atom uri;
        const char* expected;
    };
    const Case cases[] = {
        {str("http://x"), "http://x::a"}, {str(""), "a"},        {nullObjectAtom, "*::a"},
        {utf16(privateUse), "a"},         {utf16(versioned), "http://x::a"},
    };
    for (const Case& c : cases) {
        const Atom q = qname({c.uri, str("a")});
        EXPECT_EQ(text(callMethod(q, "toString")), c.expected);
        EXPECT_EQ(callMethod(q, "valueOf"), q);
    }
}

TEST_P(QNameTest, PrototypeToStringChecksItsReceiver)
{
    const Atom prototype = prototypeOf(qnameClass());
    const Atom toString = get(prototype, "toString");
    EXPECT_EQ(text(call(toString, prototype)), "");
    EXPECT_EQ(text(call(toString, qname({str("http://x"), str("a")}))), "http://x::a");
    const Raised wrong = raised([&] { call(toString, makeIntAtom(5)); });
    EXPECT_EQ(wrong.cls, toplevel->typeErrorClass());
    EXPECT_EQ(wrong.id, errors::kInvokeOnIncompatibleObject);
    EXPECT_EQ(wrong.message, withDebugger() ? "Error #1004: Method QName.prototype.toString was invoked on an "
                                              "incompatible object."
                                            : "Error #1004");

    ScriptObject* object = atomPtr<ScriptObject>(prototype);
    for (int32_t index = object->nextNameIndex(0); index != 0; index = object->nextNameIndex(index))
        ADD_FAILURE() << text(object->nextName(index)) << " is enumerable";
}

} // namespace
} // namespace ovrik::test
