// A collector, a string table and a namespace table for the length of one test, and a
// stand-in for the core's reading of script values.
#pragma once

#include "vm/core/NamespaceTable.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"
#include "testsupport/CollectorFixture.h"

#include <memory>
#include <string>

namespace ovrik::test {

// A QName as the namespace constructors see it: an object with a URI or none.
struct FakeQName : Gelmo::RCObject {
    String* uri = nullptr;
};

// Reads the values the tests use: QNames made by `qname`, and the string forms of the
// primitive values. Other objects print as "[object]".
class FakeValueReader final : public NamespaceValueReader {
public:
    explicit FakeValueReader(StringTable& strings)
        : m_strings(strings)
    {
    }

    String* qnameUri(Atom value) override
    {
        if (!isObject(value))
            return nullptr;
        const auto* q = dynamic_cast<const FakeQName*>(atomPtr<const Gelmo::RCObject>(value));
        return q ? q->uri : nullptr;
    }
    String* valueToString(Atom value) override
    {
        if (isInteger(value))
            return m_strings.intToString(atomGetInt(value));
        if (isBoolean(value))
            return m_strings.internConstantString(atomGetBoolean(value) ? "true" : "false");
        if (isUndefined(value))
            return m_strings.internConstantString("undefined");
        if (isNull(value))
            return m_strings.internConstantString("null");
        return m_strings.internConstantString("[object]");
    }

private:
    StringTable& m_strings;
};

class NameTest : public CollectorTest {
protected:
    NameTest()
        : m_strings(std::make_unique<StringTable>(gc()))
        , m_namespaces(std::make_unique<NamespaceTable>(gc(), *m_strings))
        , m_reader(*m_strings)
    {
    }
    ~NameTest() override
    {
        m_namespaces.reset();
        m_strings.reset();
    }

    StringTable& strings() const { return *m_strings; }
    NamespaceTable& namespaces() const { return *m_namespaces; }
    FakeValueReader& reader() { return m_reader; }

    String* str(const char* latin1) { return strings().newStringLatin1(latin1); }
    String* interned(const char* latin1) { return strings().internStringLatin1(latin1); }
    String* wide(std::u16string_view units)
    {
        return strings().newStringUTF16(units.data(), int32_t(units.size()));
    }
    Atom stringAtom(const char* latin1) { return ovrik::stringAtom(str(latin1)); }
    Atom qname(const char* uri)
    {
        auto* q = new (gc()) FakeQName;
        q->uri = uri ? interned(uri) : nullptr;
        return reinterpret_cast<Atom>(q) | kObjectType;
    }

    // Sets the player's API versions: 660 to 673, with the empty URI, "vello.display"
    // and "__AS3__.vec" versioned.
    void setPlayerVersions()
    {
        namespaces().setApiInfo(660, 14, {"", "vello.display", "__AS3__.vec"},
                                {0x3fff, 0x2b5a, 0x3ffc, 0x2b58, 0x2b50, 0x3fe0, 0x2b40, 0x3f80, 0x2b00, 0x2a00,
                                 0x3c00, 0x2800, 0x3000, 0x2000});
    }

    std::unique_ptr<StringTable> m_strings;
    std::unique_ptr<NamespaceTable> m_namespaces;
    FakeValueReader m_reader;
};

// The units of a String as Latin-1 text, for expectations.
inline std::string textOf(const String* s)
{
    std::string out;
    for (int32_t i = 0; i < s->length(); ++i)
        out += char(s->charCodeAt(i));
    return out;
}

} // namespace ovrik::test
