// The simple button's state records as movie data, and a button made by script.
#include "testsupport/PlayerApiTest.h"

#include "api/display/ContainerObject.h"
#include "api/display/SimpleButtonObject.h"
#include "api/media/SoundObject.h"
#include "player/core/SCharacter.h"
#include "player/core/StringRep16.h"
#include "player/display/ButtonRecords.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/movie/CharacterLife.h"
#include "player/sound/PlayerSound.h"

#include "media/audio/SoundXform.h"

#include "memory/SystemAlloc.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace ovrik::test {
namespace {

class SimpleButtonTest : public PlayerApiTest {
protected:
    ~SimpleButtonTest() override
    {
        for (vello::SCharacter* record : m_characters)
            Gelmo::systemFree(record);
    }
    // A DefineButton2 definition over `bytes` (kept by the test).
    vello::SCharacter* definition(const std::vector<uint8_t>& bytes)
    {
        m_bytes.push_back(bytes);
        vello::SCharacter* record = vello::allocCharacter(40, movie);
        m_characters.push_back(record);
        record->type = vello::CharacterType::Button;
        record->tagCode = vello::ButtonRecordFields::kDefineButton2;
        record->data = m_bytes.back().data();
        record->length = int32_t(m_bytes.back().size());
        return record;
    }
    std::vector<vello::SCharacter*> m_characters;
    std::vector<std::vector<uint8_t>> m_bytes;
};

// The action offset, one record (up and down, character 5 at depth 1, no matrix terms,
// no colour terms), and the terminator.
const std::vector<uint8_t> kWhole = {0, 0, 0x05, 5, 0, 1, 0, 0, 0, 0};

TEST_F(SimpleButtonTest, StateRecordsEndAtTheirTerminatorAndNeverReadPastTheDefinition)
{
    const struct {
        const char* what;
        size_t length;
        bool complete;
        int records;
    } cases[] = {
        {"whole", kWhole.size(), true, 1},
        {"no terminator", kWhole.size() - 1, false, 1},
        {"cut inside the record", 4, false, 1},
        {"only the action offset", 2, false, 0},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes(kWhole.begin(), kWhole.begin() + ptrdiff_t(c.length));
        int records = 0;
        uint8_t flags = 0;
        const bool complete = SimpleButtonObject::forEachStateRecord(definition(bytes), [&](const auto& record) {
            ++records;
            flags = record.flags;
            return true;
        });
        EXPECT_EQ(complete, c.complete) << c.what;
        EXPECT_EQ(records, c.records) << c.what;
        if (records) {
            EXPECT_EQ(flags, 0x05) << c.what;
        }
    }
}

TEST_F(SimpleButtonTest, AScriptMadeButtonStandsOnThePlaceholderAndACutDefinitionRaises)
{
    auto* button = dynamic_cast<SimpleButtonObject*>(construct(pg::cid::SimpleButton));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->node(), nullptr);
    EXPECT_EQ(button->node()->character->id, SimpleButtonObject::kPlaceholderButtonId);
    EXPECT_EQ(button->node()->character->type, vello::CharacterType::Button);
    for (int32_t state = 0; state < 4; ++state)
        EXPECT_EQ(button->stateObject(state), nullptr) << state;
    EXPECT_TRUE(button->get_enabled());
    EXPECT_TRUE(button->get_useHandCursor());
    EXPECT_FALSE(button->get_trackAsMenu()) << "the placeholder does not track as a menu";

    button->node()->setCharacter(definition({kWhole.begin(), kWhole.end() - 1}));
    EXPECT_EQ(errorIdOf(asMovie([&] { button->buildStates(); })), 1107);

    // Records of characters the movie does not define: four empty Sprites.
    button->node()->setCharacter(definition(kWhole));
    ASSERT_EQ(asMovie([&] { button->buildStates(); }), nullptr);
    for (int32_t state = 0; state < 4; ++state) {
        auto* made = dynamic_cast<ContainerObject*>(button->stateObject(state));
        ASSERT_NE(made, nullptr) << state;
        EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(made->atom(), pg::cid::Sprite)) << state;
        EXPECT_EQ(made->get_numChildren(), 0) << state;
        for (int32_t other = 0; other < state; ++other)
            EXPECT_NE(button->stateObject(other), made) << state << " and " << other;
    }
}

TEST_F(SimpleButtonTest, AStatesObjectIsItsOneObjectOrASpriteOfThemInPlacementOrder)
{
    // The player's list, which links the children of containers off every list.
    player.m_displayList.make({[](vello::CorePlayer& p) { return vello::DisplayList::create(nullptr, p.gc()); },
                               [](vello::DisplayList* made) { delete made; }},
                              player);
    player.mainDisplayList()->player = &player;
    struct DropList {
        ApiTestPlayer& player;
        ~DropList() { player.m_displayList.reset(); }
    } dropList{player};
    auto* button = dynamic_cast<SimpleButtonObject*>(construct(pg::cid::SimpleButton));
    ASSERT_NE(button, nullptr);
    std::vector<DisplayObject*> objects;
    for (int i = 0; i < 3; ++i) {
        auto* shape = dynamic_cast<DisplayObject*>(construct(pg::cid::Shape));
        ASSERT_NE(shape, nullptr);
        // As the state builder's placed objects, each on a node of its own.
        if (!shape->node()) {
            ASSERT_EQ(asMovie([&] {
                          shape->bindNode(core.createSObjectForDisplayObject(shape, nullptr, nullptr, toplevel));
                      }),
                      nullptr);
        }
        objects.push_back(shape);
    }

    EXPECT_EQ(button->makeStateObject(objects.data(), 1), objects[0]) << "one object is its own state";
    for (uint32_t count : {0u, 3u}) {
        DisplayObject* made = nullptr;
        std::vector<ScriptObject*> children;
        ASSERT_EQ(asMovie([&] {
                      made = button->makeStateObject(objects.data(), count);
                      if (auto* sprite = dynamic_cast<ContainerObject*>(made)) {
                          for (int32_t i = 0; i < sprite->get_numChildren(); ++i)
                              children.push_back(sprite->getChildAt(i));
                      }
                  }),
                  nullptr);
        ASSERT_NE(dynamic_cast<ContainerObject*>(made), nullptr) << count;
        EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(made->atom(), pg::cid::Sprite)) << count;
        EXPECT_EQ(children, std::vector<ScriptObject*>(objects.begin(), objects.begin() + count))
            << count << " objects: a child each, the first at the bottom";
    }
}

TEST_F(SimpleButtonTest, TabEnabledIsTrueUntilScriptClearsIt)
{
    auto* button = dynamic_cast<SimpleButtonObject*>(construct(pg::cid::SimpleButton));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->get_tabEnabled());
    button->set_tabEnabled(false);
    EXPECT_FALSE(button->get_tabEnabled());
    EXPECT_FALSE(button->tabEnabled());
    button->set_tabEnabled(true);
    EXPECT_TRUE(button->get_tabEnabled());
}

TEST_F(SimpleButtonTest, APlacedButtonBecomesItsParentsPropertyOfItsTimelineName)
{
    auto newNode = [&](vello::SObject* parent) {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(nullptr);
        if (parent) {
            node->parent = parent;
            node->nextSibling = parent->firstChild.value();
            parent->firstChild = node;
        }
        return node;
    };
    auto placed = [&](uint32_t cid, vello::SObject* node) {
        core.setNodeUnderConstruction(node);
        ScriptObject* made = construct(cid);
        core.setNodeUnderConstruction(nullptr);
        return made;
    };
    ScriptObject* clip = placed(pg::cid::MovieClip, newNode(nullptr));
    ASSERT_NE(clip, nullptr);
    vello::SObject* clipNode = dynamic_cast<DisplayObject*>(clip)->node();
    const struct {
        const char* what;
        const char* name;
        bool autoNamed;
        bool bound;
    } cases[] = {
        {"named by the timeline", "knob", false, true},
        {"named by the player", "instance7", true, false},
    };
    for (const auto& c : cases) {
        vello::SObject* node = newNode(clipNode);
        node->setCharacter(definition(kWhole));
        vello::ScriptAtom name;
        name.setName(vello::StringRep16::fromString(player, str(c.name)));
        node->name.assignWithBarrier(gc(), node, name);
        if (c.autoNamed)
            node->flags |= vello::kNodeAutoNamed;
        ScriptObject* button = placed(pg::cid::SimpleButton, node);
        ASSERT_NE(button, nullptr) << c.what;
        Atom property = undefinedAtom;
        ASSERT_EQ(asMovie([&] { property = toplevel->getPublicProperty(clip->atom(), str(c.name)); }), nullptr);
        EXPECT_EQ(property, c.bound ? button->atom() : undefinedAtom) << c.what;
    }
}

TEST_F(SimpleButtonTest, ASetterRefreshesOnlyTheStateShown)
{
    movie->actionScript3 = true;
    std::unique_ptr<vello::DisplayList> list(vello::DisplayList::create(nullptr, gc()));
    auto* button = dynamic_cast<SimpleButtonObject*>(construct(pg::cid::SimpleButton));
    ASSERT_TRUE(button && button->node());
    vello::SObject* node = button->node();
    node->parent = list->root.value();
    node->setSurface(list->stageSurface);
    auto stateSprite = [&] {
        auto* made = dynamic_cast<DisplayObject*>(construct(pg::cid::Sprite));
        auto* own = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        own->setCharacter(nullptr);
        made->bindNode(own);
        return made;
    };
    auto shown = [&] { return node->firstChild.value(); };
    auto setShownBits = [&](uint32_t state) {
        node->flags = (node->flags & ~vello::kNodeButtonStateMask) | (state << vello::kNodeButtonStateShift);
    };
    DisplayObject* up = stateSprite();
    DisplayObject* over = stateSprite();
    DisplayObject* hit = stateSprite();
    DisplayObject* down = stateSprite();

    ASSERT_EQ(asMovie([&] { button->_updateButton(); }), nullptr);
    ASSERT_EQ(asMovie([&] { button->set_upState(up); }), nullptr);
    EXPECT_EQ(shown(), up->node()) << "the up state is shown";
    setShownBits(SimpleButtonObject::kOverWhileOut);
    ASSERT_EQ(asMovie([&] { button->set_overState(over); }), nullptr);
    EXPECT_EQ(shown(), over->node()) << "state 4 shows the over state";
    EXPECT_EQ(over->node()->nextSibling.value(), nullptr) << "as the only child";
    ASSERT_EQ(asMovie([&] {
                  button->set_hitTestState(hit);
                  button->set_downState(down);
              }),
              nullptr);
    EXPECT_EQ(shown(), over->node()) << "neither is shown in state 4";
    EXPECT_EQ(button->get_downState(), down);
    EXPECT_EQ(button->get_hitTestState(), hit);

    // The swap's child operations report what they raise and let nothing through.
    for (auto&& misuse : std::initializer_list<std::function<void()>>{
             [&] { button->removeTopChild(1, false); }, [&] { button->insertBottomChild(nullptr); },
             [&] { button->insertBottomChild(button); }}) {
        EXPECT_EQ(asMovie(misuse), nullptr);
    }
    EXPECT_EQ(shown(), over->node()) << "nothing changed";
    ASSERT_EQ(asMovie([&] { button->removeTopChild(0, false); }), nullptr);
    EXPECT_EQ(shown(), nullptr) << "the top child went";
}

TEST_F(SimpleButtonTest, EveryButtonSetsThePlayersOneSoundTransform)
{
    auto* first = dynamic_cast<SimpleButtonObject*>(construct(pg::cid::SimpleButton));
    auto* second = dynamic_cast<SimpleButtonObject*>(construct(pg::cid::SimpleButton));
    ASSERT_TRUE(first && second);
    ClassClosure* transformClass = nullptr;
    ASSERT_EQ(asMovie([&] { transformClass = toplevel->getPlayerClass(pg::cid::SoundTransform); }), nullptr);
    auto transform = [&](double volume, double leftToLeft, double leftToRight, double rightToRight,
                         double rightToLeft) {
        VTable* vtable = transformClass->ivtable();
        auto* made = new (gc(), vtable) SoundTransformObject(vtable, transformClass->prototypePtr());
        made->m_volume = volume;
        made->m_leftToLeft = leftToLeft;
        made->m_leftToRight = leftToRight;
        made->m_rightToRight = rightToRight;
        made->m_rightToLeft = rightToLeft;
        return made;
    };
    const media::SoundXform& shared = player.sound().m_buttonSoundXform;
    EXPECT_TRUE(shared.isIdentity()) << "until a button sets it";

    // Levels in percent, truncated toward zero; each cross share goes to its own side.
    SoundTransformObject* given = transform(0.5, 0.999, 0.255, 1.5, -0.019);
    ASSERT_EQ(asMovie([&] { first->set_soundTransform(given); }), nullptr);
    EXPECT_EQ(shared, (media::SoundXform{50, 99, -1, 25, 150}));
    given->m_volume = 0;
    EXPECT_EQ(shared.volume, 50) << "a later change of the object does not reach the player";
    ASSERT_EQ(asMovie([&] { second->set_soundTransform(transform(0.25, 1, 0, 1, 0)); }), nullptr);
    EXPECT_EQ(shared, (media::SoundXform{25, 100, 0, 0, 100})) << "the other button replaced it";

    // Either button reads it back, each read a new object.
    ASSERT_EQ(asMovie([&] { first->set_soundTransform(transform(0.5, 0.25, 0.75, 1.5, -0.5)); }), nullptr);
    ScriptObject* readFirst = nullptr;
    ScriptObject* readSecond = nullptr;
    ASSERT_EQ(asMovie([&] {
                  readFirst = first->get_soundTransform();
                  readSecond = second->get_soundTransform();
              }),
              nullptr);
    auto* read = dynamic_cast<SoundTransformObject*>(readSecond);
    ASSERT_NE(read, nullptr);
    EXPECT_NE(readFirst, readSecond);
    EXPECT_EQ((std::vector<double>{read->m_volume, read->m_leftToLeft, read->m_leftToRight, read->m_rightToRight,
                                   read->m_rightToLeft}),
              (std::vector<double>{0.5, 0.25, 0.75, 1.5, -0.5}));
    ASSERT_EQ(asMovie([&] { second->set_soundTransform(transform(0.25, 1, 0, 1, 0)); }), nullptr);

    ExceptionRecord* thrown = asMovie([&] { first->set_soundTransform(nullptr); });
    EXPECT_EQ(errorIdOf(thrown), 2007);
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(coretest::text(core.atomToString(toplevel->getPublicProperty(thrown->atom(), str("message")))),
              "Error #2007: Parameter sndTransform must be non-null.");
    EXPECT_EQ(shared.volume, 25) << "null changes nothing";
}

} // namespace
} // namespace ovrik::test
