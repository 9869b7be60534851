// The desktop classes this platform has nothing behind, as a script sees them: the native
// drag classes, the invoke reasons and the desktop updater, and the HTML content classes.
#include "api/display/SpriteObject.h"
#include "testsupport/PlayerApiTest.h"

#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"

#include <cmath>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class DesktopInertClassesTest : public PlayerApiTest {
protected:
    ClassClosure* playerClass(uint32_t cid)
    {
        ClassClosure* cls = nullptr;
        EXPECT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(cid); }), nullptr);
        return cls;
    }
    Atom read(Atom object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object, str(name)); }), nullptr) << name;
        return value;
    }
    Atom read(ScriptObject* object, const char* name) { return read(object->atom(), name); }
    Atom readStatic(uint32_t cid, const char* name) { return read(playerClass(cid)->atom(), name); }
    void write(ScriptObject* object, const char* name, Atom value)
    {
        EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }), nullptr) << name;
    }
    std::string textOf(Atom value)
    {
        if (value == undefinedAtom)
            return "(undefined)";
        if (isNullOrUndefined(value))
            return "(null)";
        Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }
    Atom text(const char* value) { return stringAtom(str(value)); }
    Atom run(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = callMethod(id, receiver, args); }), nullptr) << id;
        return result;
    }
    std::string messageOf(ExceptionRecord* thrown) { return thrown ? textOf(read(thrown->atom(), "message")) : ""; }
    std::string classOf(ExceptionRecord* thrown)
    {
        if (!thrown || !isObject(thrown->atom()))
            return "";
        return std::string(Utf8StringHolder(atomPtr<ScriptObject>(thrown->atom())->traits()->name()).c_str());
    }
};

TEST_F(DesktopInertClassesTest, DragOptionsWriteTheirThreeFlags)
{
    ScriptObject* const options = construct(pg::cid::NativeDragOptions);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(textOf(run(pg::mid::NativeDragOptions_toString, options)),
              "[NativeDragOptions allowCopy=true,allowMove=true,allowLink=true]");
    write(options, "allowMove", falseAtom);
    EXPECT_EQ(textOf(run(pg::mid::NativeDragOptions_toString, options)),
              "[NativeDragOptions allowCopy=true,allowMove=false,allowLink=true]");
}

TEST_F(DesktopInertClassesTest, TheDragManagerDragsNothingAndCannotBeMade)
{
    const std::pair<const char*, const char*> actions[] = {
        {"COPY", "copy"}, {"MOVE", "move"}, {"LINK", "link"}, {"NONE", "none"}};
    for (const auto& [name, value] : actions)
        EXPECT_EQ(textOf(readStatic(pg::cid::NativeDragActions, name)), value) << name;

    ClassClosure* const manager = playerClass(pg::cid::NativeDragManager);
    EXPECT_EQ(textOf(read(manager, "dropAction")), "none");
    write(manager, "dropAction", readStatic(pg::cid::NativeDragActions, "COPY"));
    EXPECT_EQ(textOf(read(manager, "dropAction")), "none");

    ScriptObject* const sprite = construct(pg::cid::Sprite);
    ScriptObject* const clipboard = construct(pg::cid::Clipboard);
    run(pg::mid::NativeDragManager_static_doDrag, manager, {sprite->atom(), clipboard->atom()});
    run(pg::mid::NativeDragManager_static_doDrag, manager, {nullObjectAtom, nullObjectAtom});
    run(pg::mid::NativeDragManager_static_acceptDragDrop, manager, {nullObjectAtom});
    EXPECT_EQ(read(manager, "isDragging"), falseAtom);
    EXPECT_EQ(read(manager, "isSupported"), falseAtom);
    EXPECT_TRUE(isNull(read(manager, "dragInitiator")));

    ExceptionRecord* const thrown = asMovie([&] { toplevel->constructObject(manager, ""); });
    EXPECT_EQ(errorIdOf(thrown), 2012);
    EXPECT_EQ(messageOf(thrown), "Error #2012: NativeDragManager class cannot be instantiated.");
}

TEST_F(DesktopInertClassesTest, TheUpdaterRefusesEveryUpdate)
{
    EXPECT_EQ(textOf(readStatic(pg::cid::InvokeEventReason, "LOGIN")), "login");
    EXPECT_EQ(textOf(readStatic(pg::cid::InvokeEventReason, "STANDARD")), "standard");
    EXPECT_EQ(readStatic(pg::cid::Updater, "isSupported"), falseAtom);
    ScriptObject* const updater = construct(pg::cid::Updater);
    ASSERT_NE(updater, nullptr);
    ExceptionRecord* const thrown =
        asMovie([&] { callMethod(pg::mid::Updater_update, updater, {nullObjectAtom, nullObjectAtom}); });
    EXPECT_EQ(classOf(thrown), "IllegalOperationError");
    EXPECT_EQ(errorIdOf(thrown), 0);
    EXPECT_EQ(messageOf(thrown), "This method is not supported in this profile.");
}

TEST_F(DesktopInertClassesTest, TheHtmlLoaderIsAnEmptySpriteThatLoadsNothing)
{
    ScriptObject* const loader = construct(pg::cid::HTMLLoader);
    ASSERT_NE(loader, nullptr);
    EXPECT_NE(dynamic_cast<SpriteObject*>(loader), nullptr);
    write(loader, "width", makeIntAtom(120));
    write(loader, "height", makeIntAtom(80));
    EXPECT_EQ(AvmCore::toNumber(read(loader, "width")), 0.0);
    EXPECT_EQ(AvmCore::toNumber(read(loader, "height")), 0.0);
    EXPECT_EQ(AvmCore::toNumber(read(loader, "scaleX")), 1.0);

    run(pg::mid::HTMLLoader_load, loader, {construct(pg::cid::URLRequest)->atom()});
    run(pg::mid::HTMLLoader_loadString, loader, {text("<p>hello</p>")});
    EXPECT_EQ(read(loader, "loaded"), falseAtom);
    EXPECT_TRUE(isNull(read(loader, "location")));
    EXPECT_EQ(AvmCore::toNumber(read(loader, "historyLength")), 0.0);

    write(loader, "userAgent", text("Tarmo"));
    write(loader, "htmlHost", construct(pg::cid::HTMLHost)->atom());
    write(loader, "manageCookies", trueAtom);
    EXPECT_TRUE(isNull(read(loader, "userAgent")));
    EXPECT_TRUE(isNull(read(loader, "htmlHost")));
    EXPECT_EQ(read(loader, "manageCookies"), falseAtom);

    ClassClosure* const loaderClass = playerClass(pg::cid::HTMLLoader);
    EXPECT_TRUE(isNull(run(pg::mid::HTMLLoader_static_createRootWindow, loaderClass)));
    EXPECT_TRUE(isNull(run(pg::mid::HTMLLoader_static_createRootWindow, loaderClass,
                           {falseAtom, construct(pg::cid::NativeWindowInitOptions)->atom(), falseAtom})));
    EXPECT_EQ(read(loaderClass, "pdfCapability"), readStatic(pg::cid::HTMLPDFCapability, "ERROR_INSTALLED_READER_NOT_FOUND"));
    EXPECT_EQ(read(loaderClass, "swfCapability"), readStatic(pg::cid::HTMLSWFCapability, "ERROR_INSTALLED_PLAYER_NOT_FOUND"));
    EXPECT_EQ(AvmCore::toNumber(read(loaderClass, "pdfCapability")), 3201.0);
    EXPECT_EQ(AvmCore::toNumber(read(loaderClass, "swfCapability")), 3221.0);
    EXPECT_EQ(AvmCore::toNumber(readStatic(pg::cid::HTMLPDFCapability, "STATUS_OK")), 0.0);
    EXPECT_EQ(AvmCore::toNumber(readStatic(pg::cid::HTMLPDFCapability, "ERROR_CANNOT_LOAD_READER")), 3204.0);
    EXPECT_EQ(AvmCore::toNumber(readStatic(pg::cid::HTMLSWFCapability, "ERROR_INSTALLED_PLAYER_TOO_OLD")), 3222.0);
}

TEST_F(DesktopInertClassesTest, TheHtmlValuesKeepWhatTheyAreGiven)
{
    ScriptObject* const options = construct(pg::cid::HTMLWindowCreateOptions);
    ASSERT_NE(options, nullptr);
    for (const char* name : {"x", "y", "width", "height"})
        EXPECT_TRUE(std::isnan(AvmCore::toNumber(read(options, name)))) << name;
    EXPECT_EQ(read(options, "scrollBarsVisible"), trueAtom);
    for (const char* name :
         {"menuBarVisible", "statusBarVisible", "toolBarVisible", "locationBarVisible", "resizable", "fullscreen"})
        EXPECT_EQ(read(options, name), falseAtom) << name;

    ScriptObject* const item =
        constructWith(pg::cid::HTMLHistoryItem, "SSbS", str("http://a.test/"), str("http://b.test/"), 1, str("A"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(textOf(read(item, "url")), "http://a.test/");
    EXPECT_EQ(textOf(read(item, "originalUrl")), "http://b.test/");
    EXPECT_EQ(read(item, "isPost"), trueAtom);
    EXPECT_EQ(textOf(read(item, "title")), "A");
    ScriptObject* const blank =
        constructWith(pg::cid::HTMLHistoryItem, "SSbS", static_cast<String*>(nullptr), static_cast<String*>(nullptr),
                      0, static_cast<String*>(nullptr));
    ASSERT_NE(blank, nullptr);
    EXPECT_TRUE(isNull(read(blank, "url")));
    EXPECT_TRUE(isNull(read(blank, "title")));
    EXPECT_EQ(read(blank, "isPost"), falseAtom);

    ScriptObject* const host = construct(pg::cid::HTMLHost);
    ASSERT_NE(host, nullptr);
    run(pg::mid::HTMLHost_updateTitle, host, {text("t")});
    run(pg::mid::HTMLHost_windowClose, host);
    EXPECT_TRUE(isNull(read(host, "htmlLoader")));
    EXPECT_TRUE(isNull(run(pg::mid::HTMLHost_createWindow, host, {options->atom()})));
}

} // namespace
} // namespace ovrik::test
