// xml_document_fuzz: arbitrary text parsed by a legacy XML document in a player's
// toplevel. The first byte chooses ignoreWhite (bit 0) and 16-bit text (bit 1, the rest
// read as little-endian units) over 8-bit text; the rest is the source. parseXML runs in
// a try frame, then toString, then a second parseXML of that text. A parse may raise its
// table's errors, and a deep tree's text form the stack bound's; after a parse error the
// document has no children and the name "". Nothing may touch memory outside the text,
// which the sanitizers watch.
#include "testsupport/PlayerApiTest.h"

#include "vm/builtins/fuzz/FuzzWorld.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace ovrik;
namespace pg = ovrik::playerglobal;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

struct World : test::PlayerApiTest {
    // The native stack a parse and a text form may use.
    static constexpr uintptr_t kStackBudget = 512 * 1024;

    void TestBody() override {}
    using PlayerApiTest::construct;
    using PlayerApiTest::core;
    using PlayerApiTest::gc;
    using PlayerApiTest::str;
    using PlayerApiTest::toplevel;

    template <class Body>
    ExceptionRecord* run(Body&& body)
    {
        return asMovie([&] {
            core.setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - kStackBudget);
            body();
        });
    }

    bool isParseError(ExceptionRecord* thrown)
    {
        if (!thrown || !isObject(thrown->atom()) ||
            atomPtr<ScriptObject>(thrown->atom())->traits() != toplevel->errorClass()->ivtable()->traits())
            return false;
        switch (errorIdOf(thrown)) {
        case errors::kXmlMalformedElement:
        case errors::kXmlUnterminatedCData:
        case errors::kXmlUnterminatedXmlDecl:
        case errors::kXmlUnterminatedDocTypeDecl:
        case errors::kXmlUnterminatedComment:
        case errors::kXmlUnterminatedAttribute:
        case errors::kXmlUnterminatedElement:
        case errors::kOutOfMemory:
        case errors::kSandboxStageDenied:
        case errors::kStageMemberNotImplemented:
            return true;
        default:
            return false;
        }
    }

    // Parses `source`; after a parse error the document must be empty and named "".
    void parse(ScriptObject* document, String* source)
    {
        ExceptionRecord* thrown =
            run([&] { toplevel->callPublicMethod(document->atom(), str("parseXML"), "S", source); });
        if (!isParseError(thrown))
            return;
        run([&] {
            require(toplevel->callPublicMethod(document->atom(), str("hasChildNodes"), "") == falseAtom);
            const Atom name = toplevel->getPublicProperty(document->atom(), str("nodeName"));
            require(isString(name) && !isNull(name) && atomPtr<String>(name)->isEmpty());
        });
    }
};

String* sourceOf(World& world, const uint8_t* data, size_t size, bool wide)
{
    if (!wide)
        return world.core.newStringLatin1(reinterpret_cast<const char*>(data), int32_t(size));
    std::vector<char16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    return world.core.newStringUTF16(units.data(), int32_t(units.size()));
}

// Apart from the caller, so that nothing of the input's objects stays on the stack that
// the collection after it scans.
__attribute__((noinline)) void parseTwice(World& world, const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const bool ignoreWhite = (data[0] & 1) != 0;
    String* source = sourceOf(world, data + 1, size - 1, (data[0] & 2) != 0);
    ScriptObject* document = world.construct(pg::cid::XMLDocument);
    require(document != nullptr);
    world.run([&] { world.toplevel->setPublicProperty(document, world.str("ignoreWhite"), booleanAtom(ignoreWhite)); });
    world.parse(document, source);
    Atom text = undefinedAtom;
    if (world.run([&] { text = world.toplevel->callPublicMethod(document->atom(), world.str("toString"), ""); }))
        return;
    require(isString(text) && !isNull(text));
    world.parse(document, atomPtr<String>(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = ovrik::fuzz::persistentWorld<World>();
    parseTwice(world, data, size);
    world.gc()->collect();
    return 0;
}
