// The interactive objects' own "contextMenu" handling: a button listens from its
// construction, a sprite once its menu is set; a handled event stops on its way, one
// whose default was prevented before it came goes on unchanged.
#include "testsupport/PlayerApiTest.h"

#include "api/display/ContainerObject.h"
#include "api/events/EventObject.h"
#include "player/display/DisplayList.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class ContextMenuTest : public PlayerApiTest {
protected:
    Atom menuOf(ScriptObject* object)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str("contextMenu")); }), nullptr);
        return value;
    }
    void setMenu(ScriptObject* object, ScriptObject* menu)
    {
        EXPECT_EQ(asMovie([&] {
                      toplevel->setPublicProperty(object, str("contextMenu"), menu ? menu->atom() : nullObjectAtom);
                  }),
                  nullptr);
    }
    bool listens(ScriptObject* object)
    {
        return dynamic_cast<EventDispatcherObject*>(object)->hasEventListener(str("contextMenu"));
    }
    EventObject* contextMenuEvent()
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::MouseEvent), "Sbb",
                                                       str("contextMenu"), 1, 1);
                  }),
                  nullptr);
        return dynamic_cast<EventObject*>(made);
    }
    void dispatch(ScriptObject* target, EventObject* event)
    {
        EXPECT_EQ(asMovie([&] { dynamic_cast<EventDispatcherObject*>(target)->dispatchEventFunction(event); }),
                  nullptr);
    }

    vello::DisplayList* list = vello::DisplayList::create(nullptr, gc());
};

TEST_F(ContextMenuTest, AButtonListensFromConstructionASpriteOnceItsMenuIsSet)
{
    ScriptObject* button = construct(pg::cid::SimpleButton);
    ScriptObject* sprite = construct(pg::cid::Sprite);
    ScriptObject* menu = construct(pg::cid::NativeMenu);
    ASSERT_TRUE(button && sprite && menu);
    EXPECT_TRUE(listens(button));
    EXPECT_EQ(menuOf(button), nullObjectAtom);

    EXPECT_EQ(menuOf(sprite), nullObjectAtom);
    EXPECT_FALSE(listens(sprite)) << "a container waits for its menu";
    setMenu(sprite, menu);
    EXPECT_EQ(menuOf(sprite), menu->atom());
    EXPECT_TRUE(listens(sprite));
    setMenu(sprite, nullptr);
    EXPECT_EQ(menuOf(sprite), nullObjectAtom);
    EXPECT_TRUE(listens(sprite)) << "the registration stays";
}

TEST_F(ContextMenuTest, AHandledEventStopsPropagatingAPreventedOneChangesNothing)
{
    auto* parent = dynamic_cast<ContainerObject*>(construct(pg::cid::Sprite));
    auto* child = dynamic_cast<DisplayObject*>(construct(pg::cid::Sprite));
    ScriptObject* menu = construct(pg::cid::NativeMenu);
    ASSERT_TRUE(parent && child && menu);
    list->player = &player;
    list->addChild(child->node(), parent->node(), 0, false);
    ASSERT_TRUE(add(parent, "contextMenu", function("parent")));
    ASSERT_EQ(child->get_parent(), parent);

    setMenu(child, menu);
    EventObject* handled = contextMenuEvent();
    ASSERT_NE(handled, nullptr);
    dispatch(child, handled);
    EXPECT_TRUE(handled->m_stopPropagation);
    EXPECT_EQ(calls, std::vector<std::string>{}) << "the parent after the object is not reached";

    // Prevented on the way down, before the object's handler.
    RecordingFunction* preventer = function("prevent");
    recordings.recordings[preventer].action = [](Atom value) {
        dynamic_cast<EventObject*>(atomPtr<ScriptObject>(value))->preventDefault();
    };
    ASSERT_TRUE(add(parent, "contextMenu", preventer, true));
    EventObject* prevented = contextMenuEvent();
    dispatch(child, prevented);
    EXPECT_FALSE(prevented->m_stopPropagation);
    EXPECT_EQ(calls, (std::vector<std::string>{"prevent", "parent"}));

    // The handler stands after the object's own ordinary listeners (priority -1): one
    // of them that prevents the default leaves the event going on.
    ASSERT_TRUE(remove(parent, "contextMenu", preventer, true));
    ASSERT_TRUE(add(dynamic_cast<EventDispatcherObject*>(child), "contextMenu", preventer));
    calls.clear();
    EventObject* preventedAtTarget = contextMenuEvent();
    dispatch(child, preventedAtTarget);
    EXPECT_FALSE(preventedAtTarget->m_stopPropagation);
    EXPECT_EQ(calls, (std::vector<std::string>{"prevent", "parent"}));
    ASSERT_TRUE(remove(dynamic_cast<EventDispatcherObject*>(child), "contextMenu", preventer));

    // Without a menu the handler returns before it stops anything.
    calls.clear();
    setMenu(child, nullptr);
    EventObject* unhandled = contextMenuEvent();
    dispatch(child, unhandled);
    EXPECT_FALSE(unhandled->m_stopPropagation);
    EXPECT_EQ(calls, std::vector<std::string>{"parent"});
}

} // namespace
} // namespace ovrik::test
