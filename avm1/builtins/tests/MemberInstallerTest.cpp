// The member installer (id 4) and the attribute flags (id 1), reached through the native
// table and called through the engine's call service as SWF 10 code of a pushed action
// context: the installed members, their indexes and version flags, the property pairs,
// flags set and cleared on named or all members, and the emptied length.
#include "avm1/builtins/MemberInstaller.h"

#include "player/display/ActionContext.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/tests/NativeCallFixture.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

// The id whose dispatcher the installed members run: it records the method indexes.
constexpr uint32_t kRecordedId = 107;
std::vector<uint32_t>* g_indexes = nullptr;

void recordIndex(NativeCallInfo* call)
{
    g_indexes->push_back(call->m_index);
    call->m_result.setInt(int32_t(call->m_index), *call->m_player);
}

class MemberInstallerTest : public test::NativeCallFixture {
protected:
    MemberInstallerTest()
    {
        g_indexes = &m_indexes;
        installMemberInstaller();
        replaceDispatcher(kRecordedId, &recordIndex);
    }
    ~MemberInstallerTest() override { g_indexes = nullptr; }

    // Calls function `index` of family `id` with `args` as a script calls it; the value.
    ScriptAtom run(uint32_t id, uint32_t index, const std::vector<ScriptAtom>& args)
    {
        ScriptAtom function;
        player().newNativeFunction(id, index, false, function);
        for (size_t i = args.size(); i-- > 0;)
            player().stack().push(args[i]);
        player().scriptCalls().callMethod(function.object(), nullptr, player().scriptNames().names().m_emptyStringAtom,
                                          int32_t(args.size()), false, nullptr, 0, false);
        function.release();
        return player().stack().pop();
    }
    // Installs `names` on `object` in function (mode 0) or property (mode 1) mode.
    void install(ScriptObject* object, uint32_t mode, const char* names, int first = -1)
    {
        std::vector<ScriptAtom> args = {word(object), number(kRecordedId), string(names)};
        if (first >= 0)
            args.push_back(number(first));
        EXPECT_TRUE(run(4, mode, args).isUndefined()) << names;
    }
    // The index the member's function runs with when called, or -1 without one.
    int64_t indexOfMember(ScriptObject* object, const char* member)
    {
        ScriptProperty* const slot = object->findMember(name(member));
        if (!slot || slot->m_value.tag() != ScriptAtom::kObject)
            return -1;
        m_indexes.clear();
        player().scriptCalls().callMethod(slot->m_value.object(), nullptr, player().scriptNames().names().m_emptyStringAtom,
                                          0, false, nullptr, 0, false);
        player().stack().pop();
        return m_indexes.size() == 1 ? int64_t(m_indexes[0]) : -1;
    }
    uint16_t flagsOf(ScriptObject* object, const char* member)
    {
        ScriptProperty* const slot = object->findMember(name(member));
        return slot ? slot->getFlags() : 0xFFFF;
    }

    std::vector<uint32_t> m_indexes;
};

TEST_F(MemberInstallerTest, InstalledNamesTakeConsecutiveIndexesAndTheirVersionFlags)
{
    struct Member {
        const char* name;
        int64_t index;
        uint16_t flags;
    };
    const struct {
        const char* list;
        int first;
        std::vector<Member> members;
    } cases[] = {
        {"a,7b,10c", 5, {{"a", 5, 0}, {"b", 6, 0x400}, {"c", 7, 0x4000}}},
        {"6d,8e,9f", -1, {{"d", 0, 0x80}, {"e", 1, 0x1000}, {"f", 2, 0x2000}}},
        {"1x,10x", 3, {{"1x", 3, 0}, {"x", 4, 0x4000}}},
        // An empty piece takes its index but names no member: empty names are never stored.
        {"g,,h", 0, {{"g", 0, 0}, {"h", 2, 0}}},
    };
    for (const auto& c : cases) {
        ScriptObject* const object = player().newScriptObject();
        install(object, 0, c.list, c.first);
        for (const Member& member : c.members) {
            EXPECT_EQ(indexOfMember(object, member.name), member.index) << c.list << ": " << member.name;
            EXPECT_EQ(flagsOf(object, member.name) & 0x7480, member.flags) << c.list << ": " << member.name;
        }
        EXPECT_EQ(object->findMember(name("7b")), nullptr) << c.list << ": the prefix is not kept";
    }
}

TEST_F(MemberInstallerTest, PropertyModeInstallsAccessorPairs)
{
    ScriptObject* const object = player().newScriptObject();
    install(object, 1, "x,10y", 32);
    const struct {
        const char* name;
        uint32_t getter;
        uint16_t flags;
    } cases[] = {{"x", 32, 0}, {"y", 34, 0x4000}};
    for (const auto& c : cases) {
        m_indexes.clear();
        ScriptAtom value;
        ASSERT_TRUE(player().scriptLookup().getMember(object, name(c.name), value, 0, nullptr)) << c.name;
        EXPECT_EQ(m_indexes, std::vector<uint32_t>{c.getter}) << c.name << ": the getter";
        EXPECT_EQ(value.intValue(), int32_t(c.getter)) << c.name;
        m_indexes.clear();
        player().scriptLookup().setProperty(object, name(c.name), number(1));
        EXPECT_EQ(m_indexes, std::vector<uint32_t>{c.getter + 1}) << c.name << ": the setter";
        EXPECT_EQ(flagsOf(object, c.name) & 0x4000, c.flags) << c.name;
    }
}

TEST_F(MemberInstallerTest, AttributeFlagsChangeNamedOrEveryMember)
{
    constexpr uint16_t kFlag = 0x1;
    constexpr uint16_t kOther = 0x4;
    const ScriptAtom null = [] {
        ScriptAtom atom;
        atom.setNull();
        return atom;
    }();
    const struct {
        const char* name;
        std::vector<ScriptAtom> rest;  // after the object
        std::vector<const char*> flagged;
        std::vector<const char*> plain;
    } cases[] = {
        {"set on one", {string("a"), number(kFlag)}, {"a"}, {"b", " b"}},
        {"cleared and set at once: set", {string("a"), number(kFlag), number(kFlag)}, {"a"}, {"b", " b"}},
        {"a space after the comma names a member of its own", {string("a, b"), number(kFlag)}, {"a", " b"}, {"b"}},
        {"a missing name is passed over", {string("zz,b"), number(kFlag)}, {"b"}, {"a", " b"}},
        {"null names every member", {null, number(kFlag)}, {"a", "b", " b"}, {}},
        {"fewer than three arguments", {string("a")}, {}, {"a", "b", " b"}},
    };
    for (const auto& c : cases) {
        ScriptObject* const object = player().newScriptObject();
        for (const char* member : {"a", "b", " b"})
            object->setMember(name(member), number(1), kOther);
        std::vector<ScriptAtom> args = {word(object)};
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        run(1, 0, args);
        for (const char* member : c.flagged)
            EXPECT_EQ(flagsOf(object, member), kFlag | kOther) << c.name << ": " << member;
        for (const char* member : c.plain)
            EXPECT_EQ(flagsOf(object, member), kOther) << c.name << ": " << member;
    }
    // A flag cleared alone goes.
    ScriptObject* const object = player().newScriptObject();
    object->setMember(name("a"), number(1), kFlag | kOther);
    run(1, 0, {word(object), string("a"), number(0), number(kFlag)});
    EXPECT_EQ(flagsOf(object, "a"), kOther);
}

TEST_F(MemberInstallerTest, BothFlagsZeroEmptyTheLength)
{
    ScriptObject* const array = player().newArray(0);
    for (const char* element : {"0", "1", "2"})
        array->setMember(name(element), number(7));
    array->setMember(name("length"), number(3));
    array->setMember(name("other"), number(1));
    run(1, 0, {word(array), string("other"), number(0), number(0)});
    EXPECT_EQ(array->getLength(), 0u);
    for (const char* element : {"0", "1", "2"})
        EXPECT_EQ(array->findMember(name(element)), nullptr) << element;
    EXPECT_NE(array->findMember(name("other")), nullptr) << "no element, kept";
    EXPECT_EQ(flagsOf(array, "other"), 0) << "and its flags untouched";

    ScriptObject* const plain = player().newScriptObject();
    run(1, 0, {word(plain), string("x"), number(0)});
    ASSERT_NE(plain->findMember(name("length")), nullptr) << "made when missing";
    EXPECT_EQ(plain->getLength(), 0u);
}

TEST_F(MemberInstallerTest, FewerThanThreeArgumentsInstallNothing)
{
    ScriptObject* const object = player().newScriptObject();
    for (uint32_t mode : {0u, 1u}) {
        run(4, mode, {word(object), number(kRecordedId)});
        EXPECT_EQ(object->recordCount(), 0) << mode;
    }
}

} // namespace
} // namespace vello
