// The context menus and their items: the clipboard items by SWF version, the chosen
// item's "select" then "menuItemSelect" with the object under the pointer and the menu's
// owner, the compiled classes' fixed answers and class entry, and a selectable text
// field's menus.
#include "testsupport/PlayerApiTest.h"

#include "api/desktop/application/ApplicationObject.h"
#include "api/desktop/menus/ContextMenuObject.h"
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display/InteractiveObject.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/Deleteable.h"

#include "vm/core/RunCaught.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/AotLateBound.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class ContextMenusTest : public PlayerApiTest {
protected:
    // Runs `body` as code of a movie of SWF version `version`.
    template <class Body>
    ExceptionRecord* asMovieOfVersion(int32_t version, Body&& body)
    {
        vello::SecurityContext* older =
            vello::test::newTestContext(player, "http://older.example/movie.swf", version, movie->getHandle());
        auto* code = new (gc()) PlayerCodeContext(libraryEnv, toplevel, older);
        return core.callInFrame(code, std::forward<Body>(body));
    }
    Atom run(uint32_t method, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = callMethod(method, receiver, std::move(args)); }), nullptr) << method;
        return result;
    }
    Atom read(Atom object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object, str(name)); }), nullptr) << name;
        return value;
    }
    ContextMenuItemObject* newItem(const char* caption = "Open")
    {
        return dynamic_cast<ContextMenuItemObject*>(constructWith(pg::cid::ContextMenuItem, "s", caption));
    }
    // A listener recording `name`, then running `action` on the event.
    RecordingFunction* listener(const char* name, std::function<void(EventObject*)> action)
    {
        RecordingFunction* made = function(name);
        recordings.recordings[made].action = [action](Atom event) { action(atomPtr<EventObject>(event)); };
        return made;
    }
    void pointAt(ScriptObject* displayObject)
    {
        vello::SObject* node = displayObject ? static_cast<DisplayObject*>(displayObject)->node() : nullptr;
        player.viewState().m_underPointer = node ? node->weakRef() : nullptr;
    }
};

TEST_F(ContextMenusTest, ClipboardItemsCameWithVersionTenAndAMenuNeedsRunningCode)
{
    struct Case {
        int32_t version;
        bool clipboardItems;
    };
    for (const Case c : {Case{8, false}, Case{9, false}, Case{10, true}, Case{11, true}}) {
        ContextMenuObject* menu = nullptr;
        EXPECT_EQ(asMovieOfVersion(c.version, [&] {
                      menu = dynamic_cast<ContextMenuObject*>(
                          toplevel->constructObject(toplevel->getPlayerClass(pg::cid::ContextMenu), ""));
                  }),
                  nullptr);
        ASSERT_NE(menu, nullptr) << c.version;
        EXPECT_EQ(menu->clipboardItems() != nullptr, c.clipboardItems) << c.version;
        if (c.clipboardItems) {
            EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(menu->clipboardItems()->atom(),
                                                          pg::cid::ContextMenuClipboardItems));
        }
    }
    ExceptionRecord* thrown =
        runCaught(&core, [&] { toplevel->constructObject(toplevel->getPlayerClass(pg::cid::ContextMenu), ""); });
    EXPECT_EQ(errorIdOf(thrown), 2000) << "no code runs";
}

TEST_F(ContextMenusTest, AChosenItemSendsSelectThenMenuItemSelectWithTheMouseTargetAndOwner)
{
    ScriptObject* sprite = construct(pg::cid::Sprite);
    ScriptObject* shape = construct(pg::cid::Shape);
    ScriptObject* lone = construct(pg::cid::Shape);
    vello::DisplayList* list = vello::DisplayList::create(nullptr, gc());
    list->player = &player;
    list->addChild(static_cast<DisplayObject*>(shape)->node(), static_cast<DisplayObject*>(sprite)->node(), 0, false);
    struct Case {
        const char* what;
        ScriptObject* under;
        ScriptObject* mouseTarget;
    };
    const Case cases[] = {
        {"a Shape in a Sprite: the Sprite", shape, sprite},
        {"an interactive object itself", sprite, sprite},
        {"no interactive ancestor", lone, nullptr},
        {"nothing under the pointer", nullptr, nullptr},
    };
    player.m_contextMenuOwner = gc()->weakRefFor(sprite);
    for (const Case& c : cases) {
        pointAt(c.under);
        EXPECT_EQ(ContextMenuItemObject::mouseTarget(&core), c.mouseTarget) << c.what;
    }

    pointAt(shape);
    ContextMenuItemObject* item = newItem();
    ASSERT_NE(item, nullptr);
    std::vector<Atom> seen;
    add(item, "select", listener("select", [](EventObject* event) { event->stopPropagation(); }));
    add(item, "menuItemSelect", listener("menuItemSelect", [&](EventObject* event) {
            event->preventDefault();
            seen.push_back(toplevel->getPublicProperty(event->atom(), str("mouseTarget")));
            seen.push_back(toplevel->getPublicProperty(event->atom(), str("contextMenuOwner")));
        }));
    EXPECT_FALSE(item->dispatchSelect()) << "not cancelable, whatever the listener does";
    EXPECT_EQ(calls, (std::vector<std::string>{"select", "menuItemSelect"})) << "stopping the first stops no second";
    EXPECT_EQ(seen, (std::vector<Atom>{sprite->atom(), sprite->atom()}));

    calls.clear();
    ContextMenuItemObject* quiet = newItem();
    EXPECT_FALSE(quiet->dispatchSelect());
    EXPECT_TRUE(calls.empty());
}

TEST_F(ContextMenusTest, TheCompiledClassesAcceptEverythingAndKeepNothing)
{
    ScriptObject* menu = construct(pg::cid::ContextMenu);
    ContextMenuItemObject* item = newItem("Open");
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item, nullptr);
    Atom supported = undefinedAtom;
    ASSERT_EQ(asMovie([&] { supported = read(toplevel->getPlayerClass(pg::cid::ContextMenu)->atom(), "isSupported"); }),
              nullptr);
    EXPECT_EQ(supported, falseAtom);

    const Atom builtIn = run(pg::mid::ContextMenu_get_builtInItems, menu);
    EXPECT_NE(builtIn, run(pg::mid::ContextMenu_get_builtInItems, menu)) << "a new set per read";
    EXPECT_NE(run(pg::mid::ContextMenu_get_clipboardItems, menu), run(pg::mid::ContextMenu_get_clipboardItems, menu));
    ASSERT_TRUE(isObject(builtIn));
    ASSERT_EQ(asMovie([&] { toplevel->setPublicProperty(atomPtr<ScriptObject>(builtIn), str("print"), trueAtom); }),
              nullptr);
    EXPECT_EQ(read(builtIn, "print"), falseAtom) << "not kept";

    struct Case {
        const char* what;
        uint32_t method;
        ScriptObject* receiver;
        std::vector<Atom> args;
        Atom answer;
    };
    const Case cases[] = {
        {"caption", pg::mid::ContextMenuItem_get_caption, item, {}, nullStringAtom},
        {"visible", pg::mid::ContextMenuItem_get_visible, item, {}, falseAtom},
        {"separatorBefore", pg::mid::ContextMenuItem_get_separatorBefore, item, {}, falseAtom},
        {"getItemIndex", pg::mid::ContextMenu_getItemIndex, menu, {item->atom()}, makeIntAtom(-1)},
        {"addItemAt", pg::mid::ContextMenu_addItemAt, menu, {item->atom(), makeIntAtom(0)}, nullObjectAtom},
        {"numItems after addItemAt", pg::mid::ContextMenu_get_numItems, menu, {}, makeIntAtom(0)},
        {"containsItem", pg::mid::ContextMenu_containsItem, menu, {item->atom()}, falseAtom},
        {"link", pg::mid::ContextMenu_get_link, menu, {}, nullObjectAtom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.method, c.receiver, c.args), c.answer) << c.what;

    const Atom menuCopy = run(pg::mid::ContextMenu_clone, menu);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(menuCopy, pg::cid::ContextMenu));
    EXPECT_NE(menuCopy, menu->atom());
    const Atom itemCopy = run(pg::mid::ContextMenuItem_clone, item);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(itemCopy, pg::cid::ContextMenuItem));
    EXPECT_NE(itemCopy, item->atom());

    // An interface call reaches the dispatcher's registration through the class entry.
    RecordingFunction* heard = function("heard");
    ASSERT_EQ(asMovie([&] {
                  aotCallInterface(methodEnv(pg::mid::ContextMenu_clone, menu), menu,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("select")),
                                   wordOfPointer(heard), wordOfInt(0), wordOfInt(0), wordOfInt(0));
              }),
              nullptr);
    EXPECT_TRUE(static_cast<EventDispatcherObject*>(menu)->hasListenerFor(str("select"), false));
}

class SelectableFieldMenusTest : public ContextMenusTest {
protected:
    SelectableFieldMenusTest()
    {
        player.m_rootMovie = movie;
        movie->swfVersion = 10;
        movie->actionScript3 = true;
        field = dynamic_cast<InteractiveObject*>(construct(pg::cid::TextField));
    }
    ~SelectableFieldMenusTest() override
    {
        player.m_rootMovie = nullptr;
        // The runtime's teardown: the interface texts the captions came from go.
        runtime::Deleteable::deleteAll();
    }

    ScriptObject* contextMenuEvent()
    {
        return constructWith(pg::cid::MouseEvent, "Sbb", str("contextMenu"), 1, 0);
    }
    ScriptObject* plainObject()
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->objectClass(), ""); }), nullptr);
        return made;
    }

    InteractiveObject* field = nullptr;
};

TEST_F(SelectableFieldMenusTest, AFieldGetsAContextMenuOnItsFirstReadAndANewOneAfterNull)
{
    ASSERT_NE(field, nullptr);
    const Atom first = run(pg::mid::InteractiveObject_get_contextMenu, field);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(first, pg::cid::ContextMenu));
    EXPECT_EQ(run(pg::mid::InteractiveObject_get_contextMenu, field), first) << "kept";
    run(pg::mid::InteractiveObject_set_contextMenu, field, {nullObjectAtom});
    const Atom rebuilt = run(pg::mid::InteractiveObject_get_contextMenu, field);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(rebuilt, pg::cid::ContextMenu));
    EXPECT_NE(rebuilt, first);

    const Atom items = run(pg::mid::InteractiveObject_get_clipboardItems, field);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(items, pg::cid::ContextMenuClipboardItems));
    EXPECT_NE(run(pg::mid::InteractiveObject_get_clipboardItems, field), items) << "new per read";

    ScriptObject* sprite = construct(pg::cid::Sprite);
    EXPECT_EQ(run(pg::mid::InteractiveObject_get_contextMenu, sprite), nullObjectAtom) << "no text, no menu";
}

TEST_F(SelectableFieldMenusTest, AHandledEventRecordsTheOwnerSetsTheClipboardItemsAndStops)
{
    // A menu of plain objects that keep what is stored into them.
    ScriptObject* menu = plainObject();
    ScriptObject* items = plainObject();
    ASSERT_EQ(asMovie([&] {
                  toplevel->setPublicProperty(menu, str("clipboardItems"), items->atom());
                  toplevel->setPublicProperty(menu, str("link"), stringAtom(str("stale")));
              }),
              nullptr);
    Gelmo::GC::writeBarrierRC(gc(), field, &field->m_contextMenu, menu);
    ScriptObject* event = contextMenuEvent();
    ASSERT_NE(event, nullptr);
    run(pg::mid::InteractiveObject_onContextMenuEvent, field, {event->atom()});
    ASSERT_NE(player.m_contextMenuOwner, nullptr);
    EXPECT_EQ(player.m_contextMenuOwner->get(), field) << "the owner is recorded";
    EXPECT_TRUE(static_cast<EventObject*>(event)->m_stopPropagation) << "the event stops";
    // No field holds the focus: nothing can be cut, copied, pasted or cleared.
    std::string flags;
    for (const char* name : {"cut", "copy", "paste", "clear", "selectAll"})
        flags += std::string(name) + "=" + (read(items->atom(), name) == trueAtom ? "1 " : "0 ");
    EXPECT_EQ(flags, "cut=0 copy=0 paste=0 clear=0 selectAll=1 ");
    EXPECT_EQ(read(menu->atom(), "link"), nullObjectAtom) << "no link under the pointer";

    // The same flags through the method itself; a null set is refused.
    ScriptObject* direct = plainObject();
    EXPECT_EQ(asMovie([&] {
                  playerglobal::compiled::InteractiveObject_configureClipboardItems(
                      field, direct, methodEnv(pg::mid::InteractiveObject_configureClipboardItems, field));
              }),
              nullptr);
    EXPECT_EQ(read(direct->atom(), "selectAll"), trueAtom);
    EXPECT_EQ(read(direct->atom(), "copy"), falseAtom);
    EXPECT_EQ(errorIdOf(asMovie([&] {
                  callMethod(pg::mid::InteractiveObject_configureClipboardItems, field, {nullObjectAtom});
              })),
              1009);

    ScriptObject* prevented = contextMenuEvent();
    player.m_contextMenuOwner = nullptr;
    static_cast<EventObject*>(prevented)->m_defaultPrevented = 1;
    run(pg::mid::InteractiveObject_onContextMenuEvent, field, {prevented->atom()});
    EXPECT_EQ(player.m_contextMenuOwner, nullptr) << "a prevented event changes nothing";
    EXPECT_FALSE(static_cast<EventObject*>(prevented)->m_stopPropagation);
}

TEST_F(SelectableFieldMenusTest, TheLegacyMenuIsNewOnEveryCallAndItsItemsRunTheirCommands)
{
    const Atom first = run(pg::mid::InteractiveObject__defaultQP9ContextMenu, field);
    ScriptObject* const firstCut = field->m_cutItem;
    const Atom second = run(pg::mid::InteractiveObject__defaultQP9ContextMenu, field);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(first, pg::cid::NativeMenu));
    EXPECT_NE(first, second);
    ASSERT_NE(field->m_cutItem, nullptr);
    EXPECT_NE(field->m_cutItem, firstCut) << "the slots take the new items";
    for (ScriptObject* item : {field->m_copyItem, field->m_pasteItem, field->m_deleteItem, field->m_selectAllItem})
        EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(item ? item->atom() : nullObjectAtom, pg::cid::NativeMenuItem));
    EXPECT_EQ(run(pg::mid::NativeMenu_get_numItems, atomPtr<ScriptObject>(second)), makeIntAtom(0));

    // Choosing the items hands their commands to the application object, in the
    // table's order.
    ApplicationObject* application = nullptr;
    ASSERT_EQ(asMovie([&] { application = dynamic_cast<ApplicationObject*>(core.makeNativeApplication(toplevel, "", 0, 0)); }),
              nullptr);
    ASSERT_NE(application, nullptr);
    std::vector<int32_t> codes;
    for (ScriptObject* item : {field->m_cutItem, field->m_copyItem, field->m_pasteItem, field->m_deleteItem,
                               field->m_selectAllItem}) {
        EXPECT_FALSE(static_cast<MenuItemObject*>(item)->dispatchSelect());
        codes.push_back(application->lastEditCommand());
    }
    EXPECT_EQ(codes, (std::vector<int32_t>{9, 10, 11, 6, 12}));
}

} // namespace
} // namespace ovrik::test
