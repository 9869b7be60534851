// The player's small services of the older engine: a new connection object's members
// and kind, the copy of a kind-37 native record, the walk to the script object a clip's
// root lookup ends at, and the current domain's name table.
#include "player/core/tests/ScriptTestPlayer.h"

#include "player/core/CString.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "net/http/security/SecurityContext.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace vello {
namespace {

class SmallServicesTest : public test::ScriptPlayerTest {
protected:
    SmallServicesTest() { m_contexts.emplace(player()); }
    ~SmallServicesTest() override { m_contexts.reset(); }

    // A member's value as text.
    std::string member(ScriptObject* object, const char* name)
    {
        ScriptProperty* const record = object->findSlotChecked(name);
        if (!record)
            return "none";
        char* const text = record->m_value.toCString();
        const std::string out = text ? text : "";
        freeCString(text);
        return out;
    }

    std::optional<test::TestSecurityContexts> m_contexts;
};

TEST_F(SmallServicesTest, ANewConnectionObjectIsNotConnectedAndSpeaksFcs)
{
    ScriptObject* const object = player().newScriptObject();
    const Gelmo::GCRoot keep(gc(), &object, sizeof object);
    player().connectionObjectInit(object);
    ScriptProperty* const connected = object->findSlotChecked("isConnected");
    ASSERT_NE(connected, nullptr);
    ScriptAtom no;
    no.setBoolean(false);
    EXPECT_EQ(connected->m_value.word(), no.word());
    EXPECT_EQ(connected->getFlags(), 7) << "read-only, hidden, permanent";
    EXPECT_EQ(member(object, "contentType"), "application/x-vcs");
    ASSERT_NE(object->nativeRecord(), nullptr);
    EXPECT_EQ(object->nativeRecord()->m_nativeKind, 15);
}

TEST_F(SmallServicesTest, OnlyAKind37RecordIsCopied)
{
    std::array<uint8_t, CorePlayer::kNativeRecordBytes> record{};
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = uint8_t(i * 3 + 1);
    ScriptObject* objects[2] = {player().newScriptObject(), player().newScriptObject()};
    const Gelmo::GCRoot keep(gc(), objects, sizeof objects);
    objects[0]->ownNativeRecord()->m_nativeKind = 37;
    objects[0]->ownNativeRecord()->m_nativeData = uintptr_t(record.data());
    objects[1]->ownNativeRecord()->m_nativeKind = 15;
    objects[1]->ownNativeRecord()->m_nativeData = uintptr_t(record.data());
    struct Row {
        const char* name;
        ScriptAtom value;
        bool copied;
    };
    const Row rows[] = {
        {"kind 37", objectAtom(objects[0]), true},
        {"another kind", objectAtom(objects[1]), false},
        {"an object without a record", objectAtom(player().newScriptObject()), false},
        {"a number", integer(37), false},
        {"undefined", ScriptAtom(), false},
    };
    for (const Row& row : rows) {
        uint8_t out[CorePlayer::kNativeRecordBytes] = {};
        EXPECT_EQ(CorePlayer::copyNativeRecord16(row.value, out), row.copied) << row.name;
        EXPECT_EQ(std::memcmp(out, record.data(), sizeof out) == 0, row.copied) << row.name;
    }
}

// The clip chain stage <- level <- outer <- inner: where the walk from the inner clip ends.
TEST_F(SmallServicesTest, TheRootWalkEndsBelowTheStopOrAtALockedClipOfSwf7)
{
    struct Row {
        const char* name;
        bool outerLocks;
        int outerVersion;
        bool outerTimeline;
        int levelVersion;
        bool ignoreLock;
        // "level", "outer" or "undefined".
        const char* endsAt;
    };
    const Row rows[] = {
        {"no lock: the topmost clip below the stop", false, 7, true, 7, false, "level"},
        {"a lock in a SWF 7 movie", true, 7, true, 7, false, "outer"},
        {"a lock in a SWF 6 movie", true, 6, true, 6, false, "level"},
        {"a lock ignored", true, 7, true, 7, true, "level"},
        {"a lock without a timeline, its parent's SWF 7 movie", true, 7, false, 7, false, "undefined"},
        {"a lock without a timeline, its parent's SWF 6 movie", true, 7, false, 6, false, "level"},
    };
    for (const Row& row : rows) {
        SecurityContext* const context = m_contexts->make(kSandboxRemote, 8);
        SObject* nodes[4] = {};
        ScriptPlayer* movies[3] = {};
        ScriptObject* objects[3] = {};
        const Gelmo::GCRoot keepNodes(gc(), nodes, sizeof nodes);
        const Gelmo::GCRoot keepMovies(gc(), movies, sizeof movies);
        const Gelmo::GCRoot keepObjects(gc(), objects, sizeof objects);
        const int versions[3] = {row.levelVersion, row.outerVersion, 8};
        for (int i = 0; i < 4; ++i) {
            nodes[i] = displayObject(int(CharacterType::Sprite), 8, context);
            if (i > 0) {
                nodes[i]->parent = nodes[i - 1];
                nodes[i - 1]->firstChild = nodes[i];
            }
        }
        for (int i = 0; i < 3; ++i) {
            SObject* const node = nodes[i + 1];
            if (i == 1 && !row.outerTimeline)
                continue;
            movies[i] = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(nullptr);
            movies[i]->swfVersion = versions[i];
            movies[i]->rootObject = node;
            node->timeline = movies[i];
            objects[i] = player().newScriptObject();
            movies[i]->scriptObject = objects[i];
        }
        if (row.outerLocks)
            nodes[2]->flags |= kNodeLockRoot;
        ScriptAtom out;
        CorePlayer::findRootScriptObject(movies[2], nodes[0], row.ignoreLock, out);
        const std::string endsAt = out.isUndefined()                        ? "undefined"
                                   : out.word() == objectAtom(objects[0]).word() ? "level"
                                   : out.word() == objectAtom(objects[1]).word() ? "outer"
                                                                                 : "elsewhere";
        EXPECT_EQ(endsAt, row.endsAt) << row.name;
        for (SObject* node : nodes)
            node->timeline = nullptr;
    }
    ScriptAtom out;
    out.setNull();
    CorePlayer::findRootScriptObject(nullptr, nullptr, false, out);
    EXPECT_TRUE(out.isUndefined()) << "no clip: undefined";
}

TEST_F(SmallServicesTest, TheCurrentDomainsNameTableIsMadeOnceAndNoneWithoutAContext)
{
    EXPECT_EQ(player().currentDomainNameTable(), nullptr);
    SecurityContext* const context = m_contexts->make(kSandboxRemote, 9, "a");
    SecurityContext* const sibling = m_contexts->make(kSandboxRemote, 9, "a");
    SecurityContext* const other = m_contexts->make(kSandboxRemote, 9, "b");
    player().security().setCurrentContext(context);
    ScriptNameHashTable* const table = player().currentDomainNameTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(player().currentDomainNameTable(), table) << "made on first use";
    player().security().setCurrentContext(sibling);
    EXPECT_EQ(player().currentDomainNameTable(), table) << "one table per domain";
    player().security().setCurrentContext(other);
    EXPECT_NE(player().currentDomainNameTable(), table);
    player().security().setCurrentContext(nullptr);
}

} // namespace
} // namespace vello
