#include "player/objects/ScriptNames.h"

#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/display/SObject.h"
#include "player/display/ActionContext.h"
#include "player/core/StringRep16.h"
#include "player/core/VelloString.h"
#include "player/host/CorePlayer.h"
#include "player/core/PlayerConversions.h"
#include "player/script2/ScriptNameServices.h"

#include "memory/GC.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vello;

class ScriptNamesTest : public test::ProcessHeapTest {
protected:
    ScriptNamesTest()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<CorePlayer>(m_gc.get());
    }
    ~ScriptNamesTest() override
    {
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
    }

    CorePlayer& player() { return *m_player; }
    ScriptAtom name(const std::string& text)
    {
        ScriptAtom atom;
        m_player->scriptNames().makeName(atom, text.c_str());
        return atom;
    }
    static std::u16string units(const std::string& text) { return std::u16string(text.begin(), text.end()); }
    // The slot that holds a name, or -1.
    int64_t slotOf(const ScriptAtom& atom) const
    {
        for (uint32_t i = 0; i < m_player->scriptNames().nameTableSize(); ++i) {
            if ((m_player->scriptNames().nameSlot(i) & ~uintptr_t(7)) == uintptr_t(atom.pointer()))
                return i;
        }
        return -1;
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<CorePlayer> m_player;
};

TEST_F(ScriptNamesTest, InterningGivesOneAtomPerTextAndLinksLowerTwins)
{
    for (int version : {5, 6}) {
        player().version().setRootSwfVersion(version);
        player().version().setCurrentSwfVersion(version);
        const ScriptAtom upper = name("Foo");
        EXPECT_EQ(name("Foo"), upper) << version;
        EXPECT_EQ(upper.tag(), ScriptAtom::kName);
        const ScriptAtom lower = name("foo");
        EXPECT_NE(lower, upper) << "names keep their case in every version";
        EXPECT_EQ(upper.stringRep()->lowerName(), lower.stringRep()->lowerName());
        EXPECT_EQ(lower.stringRep()->lowerName(), lower.stringRep());
    }

    const ScriptAtom empty = player().scriptNames().names().m_emptyStringAtom;
    EXPECT_EQ(name(""), empty);
    ScriptAtom fromNull;
    internCString(fromNull, player(), nullptr, 10);
    EXPECT_EQ(fromNull, empty);
    ScriptAtom fromUnits;
    internText16(fromUnits, player(), u"Foo");
    EXPECT_EQ(fromUnits, name("Foo"));
    ScriptAtom fromRep;
    internStringRep(fromRep, player(), StringRep16::create(player().gc(), u"Foo", -1, StringRep16::kCodePageUnicode));
    EXPECT_EQ(fromRep, name("Foo"));

    const struct {
        const char* text;
        bool integer;
        int32_t value;
    } integers[] = {{"0012", true, 12}, {"12a", false, 0}, {"-7", true, -7}, {"x1", false, 0}};
    for (const auto& c : integers) {
        const int32_t* value = name(c.text).stringRep()->integerValue();
        EXPECT_EQ(value != nullptr, c.integer) << c.text;
        if (value) {
            EXPECT_EQ(*value, c.value) << c.text;
        }
    }
}

TEST_F(ScriptNamesTest, TableGrowsOnThe820thLiveNameAndFindsEveryName)
{
    EXPECT_EQ(player().scriptNames().nameTableSize(), 1024u);
    std::vector<ScriptAtom> made;
    for (int i = 0; player().scriptNames().liveNameCount() < 819; ++i)
        made.push_back(name("zz" + std::to_string(i)));
    EXPECT_EQ(player().scriptNames().nameTableSize(), 1024u) << "filled to its growth limit";
    const uint32_t live = player().scriptNames().liveNameCount();
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(name("zz" + std::to_string(i)), made[i]) << i;
    EXPECT_EQ(player().scriptNames().liveNameCount(), live) << "finding names adds none";

    made.push_back(name("the820th"));
    EXPECT_EQ(player().scriptNames().nameTableSize(), 2048u);
    for (size_t i = 0; i + 1 < made.size(); ++i)
        EXPECT_EQ(name("zz" + std::to_string(i)), made[i]) << i;
    EXPECT_EQ(name("prototype"), player().scriptNames().names().m_namePrototype);
}

TEST_F(ScriptNamesTest, CollidingNamesAreFoundAndASweptSlotIsReused)
{
    // Texts whose probes start at one slot.
    const uint32_t mask = player().scriptNames().nameTableSize() - 1;
    std::vector<std::string> texts;
    uint32_t start = 0;
    for (int i = 0; texts.size() < 7; ++i) {
        const std::string text = "c" + std::to_string(i);
        const uint32_t slot = uint32_t(nameHash16(units(text).c_str())) & 0x7FFFFFFF & mask;
        if (texts.empty())
            start = slot;
        if (slot == start)
            texts.push_back(text);
    }
    std::vector<ScriptAtom> atoms;
    for (size_t i = 0; i + 1 < texts.size(); ++i)
        atoms.push_back(name(texts[i]));
    for (size_t i = 0; i < atoms.size(); ++i)
        EXPECT_EQ(name(texts[i]), atoms[i]) << texts[i];

    const int64_t sweptSlot = slotOf(atoms[1]);
    ASSERT_GE(sweptSlot, 0);
    const StringRep16* swept = atoms[1].stringRep();
    const uint32_t live = player().scriptNames().liveNameCount();
    player().scriptNames().sweepNameTable([swept](const StringRep16* name) { return name != swept; });
    EXPECT_EQ(player().scriptNames().liveNameCount(), live - 1);
    EXPECT_EQ(player().scriptNames().deletedNameCount(), 1u);
    EXPECT_EQ(player().scriptNames().nameSlot(uint32_t(sweptSlot)), 1u);
    for (size_t i = 0; i < atoms.size(); ++i) {
        if (i != 1) {
            EXPECT_EQ(name(texts[i]), atoms[i]) << "still found past the deleted slot: " << texts[i];
        }
    }

    const ScriptAtom newcomer = name(texts.back());
    EXPECT_EQ(slotOf(newcomer), sweptSlot);
    EXPECT_EQ(player().scriptNames().deletedNameCount(), 0u);
}

TEST_F(ScriptNamesTest, TheCollectorSweepForgetsUnmarkedNamesOnly)
{
    struct Sweep : Gelmo::GCPresweepHook {
        explicit Sweep(CorePlayer& p)
            : player(p)
        {
        }
        void presweep() override { player.scriptNames().sweepNameTable(); }
        CorePlayer& player;
    } sweep(player());
    m_gc->setPresweepHook(&sweep);
    ScriptAtom index;
    internIndexName(index, player(), 5);
    const uint32_t before = player().scriptNames().liveNameCount();
    m_gc->collect();
    m_gc->setPresweepHook(nullptr);
    EXPECT_LE(player().scriptNames().liveNameCount(), before);
    EXPECT_EQ(name("prototype"), player().scriptNames().names().m_namePrototype) << "the player's names stay";
    EXPECT_EQ(player().scriptNames().nameSlot(uint32_t(slotOf(player().scriptNames().names().m_nameLength))) & ~uintptr_t(7),
        uintptr_t(player().scriptNames().names().m_nameLength.pointer()));
}

TEST_F(ScriptNamesTest, IndexNamesUseAGrowingCache)
{
    EXPECT_EQ(player().scriptNames().indexNameCacheSize(), 100);
    ScriptAtom atom;
    internIndexName(atom, player(), 150);
    EXPECT_EQ(atom, name("150"));
    EXPECT_EQ(player().scriptNames().indexNameCacheSize(), 100) << "150 is beyond 5/4 of the cache";
    internIndexName(atom, player(), 110);
    EXPECT_EQ(player().scriptNames().indexNameCacheSize(), 125);
    EXPECT_EQ(player().scriptNames().cachedIndexName(110), atom.stringRep());
    internIndexName(atom, player(), -3);
    EXPECT_EQ(atom, name("-3"));
    ScriptAtom again;
    internIndexName(again, player(), 110);
    EXPECT_EQ(again, name("110"));
}

TEST_F(ScriptNamesTest, NumbersBecomeAtomsAndNames)
{
    ScriptAtom atom;
    numberToAtom(atom, player(), 12.0);
    EXPECT_EQ(atom.intValue(), 12);
    numberToAtom(atom, player(), 0.25);
    EXPECT_EQ(atom.tag(), ScriptAtom::kNumber);
    numberToStringAtom(atom, player(), 0.1);
    EXPECT_EQ(atom.tag(), ScriptAtom::kString);
    EXPECT_EQ(atom.pointer(), name("0.1").pointer());
}

TEST_F(ScriptNamesTest, PropertyAndClipEventIndexes)
{
    const struct {
        const char* text;
        int index;
    } properties[] = {{"_x", 0}, {"_alpha", 6}, {"_ymouse", 21}, {"alpha", -1}, {"_nothing", -1}};
    for (const auto& c : properties)
        EXPECT_EQ(propertyIndexForName(player(), name(c.text)), c.index) << c.text;

    const ScriptAtom* events = player().scriptNames().names().m_clipEventNames;
    // Only clip events' handler names give an index: the names at 19 to 25 give none.
    const struct {
        const char* text;
        int index;
    } handlers[] = {{"onLoad", 0},      {"onEnterFrame", 1}, {"onDragOut", 16},   {"onConstruct", 18},
                    {"onChanged", -1},  {"onScroller", -1},  {"onLoadInit", -1},  {"onLoadProgress", -1},
                    {"onFoo", -1},      {"", -1}};
    for (const auto& c : handlers)
        EXPECT_EQ(clipEventIndexForName(events, name(c.text)), c.index) << c.text;
    EXPECT_EQ(events[17], player().scriptNames().names().m_emptyStringAtom);
    EXPECT_EQ(player().scriptNames().names().m_booleanNames[1], name("true"));
}

TEST_F(ScriptNamesTest, AutomaticInstanceNames)
{
    auto* clip = new (m_gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
    assignInstanceName(player(), clip, player());
    EXPECT_EQ(clip->name, name("instance1"));
    EXPECT_TRUE(clip->flags & kNodeAutoNamed);
    assignInstanceName(player(), clip, player());
    EXPECT_EQ(clip->name, name("instance2"));
}

TEST_F(ScriptNamesTest, VariablePathsSplitByTheSyntaxInForce)
{
    ActionContext dotSyntax(player());
    dotSyntax.m_pathSyntax = true;
    const struct {
        const char* path;
        ActionContext* context;
        int rootVersion;
        int32_t split;
    } cases[] = {
        {"a.b:c", &dotSyntax, 10, 3},
        {"tf.scroll", &dotSyntax, 10, 2},
        {"tf.maxscroll", &dotSyntax, 10, 2},
        {"tf.Scroll", &dotSyntax, 6, 2},
        {"tf.Scroll", &dotSyntax, 7, -1},
        {"a.b", &dotSyntax, 10, -1},
        {"a:b.c", nullptr, 10, 3},
        {"a.b:c", nullptr, 10, 3},
        {"abc", nullptr, 10, -1},
    };
    for (const auto& c : cases) {
        player().version().setRootSwfVersion(c.rootVersion);
        player().scriptRun().setActionContext(c.context);
        EXPECT_EQ(splitVariablePath(player(), name(c.path)), c.split) << c.path << " root SWF " << c.rootVersion;
    }
    player().scriptRun().setActionContext(nullptr);
}

TEST_F(ScriptNamesTest, ArgumentsObjectAndNativeMembers)
{
    ScriptObject* function = ScriptObject::create(player(), 0);
    ScriptAtom arguments[2];
    arguments[0].setInt(4, player());
    arguments[1].setCString(player(), "x", 10);
    ActionContext context(player());
    context.m_function = function;
    context.m_arguments = arguments;
    context.m_argumentCount = 2;
    player().scriptRun().setActionContext(&context);

    ScriptAtom output;
    argumentsGetter(player(), 0, ScriptAtom(), output);
    ASSERT_EQ(output.tag(), ScriptAtom::kObject);
    ScriptObject* object = output.object();
    EXPECT_EQ(object->type(), ScriptObject::kTypeArray);
    EXPECT_EQ(object->getLength(), 2u);
    ScriptAtom element;
    object->getElementAt(0, element);
    EXPECT_EQ(element.intValue(), 4);
    EXPECT_EQ(object->findMember(player().scriptNames().names().m_nameCallee)->m_value.object(), function);
    EXPECT_EQ(object->findMember(player().scriptNames().names().m_nameCaller)->m_value.word(), ScriptAtom::kNull);
    EXPECT_EQ(object->findMember(player().scriptNames().names().m_nameCaller)->getFlags(), 3);
    ScriptAtom second;
    argumentsGetter(player(), 0, ScriptAtom(), second);
    EXPECT_EQ(second, output) << "built once";
    ScriptAtom replacement;
    replacement.setInt(1, player());
    argumentsGetter(player(), 1, replacement, second);
    EXPECT_EQ(second.intValue(), 1);
    player().scriptRun().setActionContext(nullptr);

    ScriptAtom target;
    target.assignObject(ScriptObject::create(player(), 0));
    defineNativeMember(player(), target, "run", [](Script2Host&, ScriptObject*, uintptr_t) {}, 7);
    ScriptProperty* member = target.object()->findMemberByName("run");
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(member->m_value.object()->isFunction());
    EXPECT_EQ(member->m_value.object()->nativeRecord()->m_nativeData, 7u);
}

TEST_F(ScriptNamesTest, GuardedArgumentsAndStackGrowth)
{
    ScriptObject* object = ScriptObject::create(player(), 0);
    ScriptObjectHandle* handle = object->getHandle();
    ScriptAtom clip;
    clip.setWord(uintptr_t(handle) | ScriptAtom::kMovieClip);
    ActionScriptStack& stack = player().stack();
    EXPECT_EQ(stack.capacity(), 0u);
    pushGuardedArgument(player(), clip);
    EXPECT_EQ(stack.at(0), clip) << "a live clip goes as it is";
    EXPECT_EQ(stack.capacity(), 128u);
    for (uint32_t i = 1; i < stack.capacity(); ++i)
        EXPECT_TRUE(stack.at(i).isUndefined()) << i;

    delete object;
    pushGuardedArgument(player(), clip);
    EXPECT_TRUE(stack.at(1).isNull()) << "a dead clip goes as null";

    test::TestSecurityContexts contexts(player());
    player().security().setCurrentContext(contexts.make(kSandboxRemote, 10, "mine"));
    ScriptObject* stranger = ScriptObject::create(player(), 0);
    stranger->setSecurityContext(contexts.make(kSandboxRemote, 10, "theirs"));
    ScriptAtom strangerAtom;
    strangerAtom.setWord(uintptr_t(stranger) | ScriptAtom::kObject);
    pushGuardedArgument(player(), strangerAtom);
    EXPECT_TRUE(stack.at(2).isNull()) << "an unreachable object goes as null";
    player().security().setCurrentContext(nullptr);

    while (stack.count() < 128)
        stack.push(ScriptAtom());
    stack.push(clip);
    EXPECT_EQ(stack.capacity(), 256u);
    EXPECT_EQ(stack.at(128), clip);
    for (uint32_t i = 129; i < 256; ++i)
        EXPECT_TRUE(stack.at(i).isUndefined()) << i;
    EXPECT_EQ(stack.pop(), clip);
    EXPECT_EQ(stack.count(), 128u);
}

} // namespace
