// The file-promise wrapper over a promise of the test's module (clipboardvalues.as3d):
// opening and closing a synchronous promise adds and removes no listener, an asynchronous
// one's nine are added on open and removed on close, null dispatchers do nothing, and a
// data source that is no dispatcher is TypeError 1034; the clipboard's promise lists
// check what they are given.
#include "api/desktop/clipboard/FilePromiseWrapperObject.h"
#include "api/desktop/clipboard/tests/clipboardvalues_module.h"
#include "testsupport/PlayerApiTest.h"
#include "testsupport/TestModule.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/StringHolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr const char* kSourceEvents[] = {"open", "close", "complete", "progress", "socketData",
                                         "ioError", "securityError", "httpStatus", "httpResponseStatus"};

class FilePromiseWrapperTest : public PlayerApiTest {
protected:
    ScriptObject* promise(Atom source, bool async, const char* path = "piece.bin")
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = values.make("FilePromise"); }), nullptr);
        toplevel->setPublicProperty(made, str("source"), source);
        toplevel->setPublicProperty(made, str("async"), booleanAtom(async));
        toplevel->setPublicProperty(made, str("path"), path ? stringAtom(str(path)) : nullStringAtom);
        return made;
    }
    FilePromiseWrapperObject* wrap(ScriptObject* promise)
    {
        return dynamic_cast<FilePromiseWrapperObject*>(constructWith(pg::cid::FilePromiseWrapper, "o", promise));
    }
    int32_t closes(ScriptObject* promise) { return AvmCore::toInt32(toplevel->getPublicProperty(promise->atom(), str("closes"))); }
    uint32_t listeners(EventDispatcherObject* source)
    {
        uint32_t count = 0;
        for (const char* type : kSourceEvents)
            count += source->hasListenerFor(core.internStringLatin1(type), false) ? 1 : 0;
        return count;
    }
    int32_t run(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        return errorIdOf(asMovie([&] { callMethod(id, receiver, args); }));
    }

    TestModule values{core, toplevel, clipboardvalues::moduleEntry, "clipboardvalues"};
};

TEST_F(FilePromiseWrapperTest, ASynchronousPromiseOpensAndClosesWithoutListeners)
{
    EventDispatcherObject* source = dispatcher();
    ScriptObject* wrapped = promise(source->atom(), false);
    FilePromiseWrapperObject* wrapper = wrap(wrapped);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->m_slots._filePromise, wrapped);
    EXPECT_EQ(callMethod(pg::mid::FilePromiseWrapper_get_filePromise, wrapper), wrapped->atom());
    Atom printed = undefinedAtom;
    EXPECT_EQ(asMovie([&] { printed = stringAtom(core.atomToString(wrapper->atom())); }), nullptr);
    EXPECT_EQ(coretest::text(core.atomToString(printed)), "[object FilePromiseWrapper]");
    EXPECT_EQ(run(pg::mid::FilePromiseWrapper_open, wrapper), 0);
    EXPECT_EQ(wrapper->m_slots._dataSource, source);
    EXPECT_EQ(listeners(source), 0u);
    EXPECT_EQ(run(pg::mid::FilePromiseWrapper_close, wrapper), 0);
    EXPECT_EQ(closes(wrapped), 1);
}

TEST_F(FilePromiseWrapperTest, AnAsynchronousPromiseListensToItsSourceWhileOpen)
{
    EventDispatcherObject* source = dispatcher();
    ScriptObject* wrapped = promise(source->atom(), true);
    FilePromiseWrapperObject* wrapper = wrap(wrapped);
    EXPECT_EQ(run(pg::mid::FilePromiseWrapper_open, wrapper), 0);
    EXPECT_EQ(listeners(source), 9u);
    // The forwarding ends in the natives, which take the events and do nothing.
    EXPECT_EQ(asMovie([&] { source->dispatchEventFunction(event("complete")); }), nullptr);
    EXPECT_EQ(run(pg::mid::FilePromiseWrapper_close, wrapper), 0);
    EXPECT_EQ(listeners(source), 0u);
    EXPECT_EQ(closes(wrapped), 1);
    // Null dispatchers add and remove nothing.
    EXPECT_EQ(run(pg::mid::FilePromiseWrapper_registerEventHandlers, wrapper, {nullObjectAtom}), 0);
    EXPECT_EQ(run(pg::mid::FilePromiseWrapper_unregisterEventHandlers, wrapper, {nullObjectAtom}), 0);
}

TEST_F(FilePromiseWrapperTest, ASourceThatIsNoDispatcherIsATypeCoercionErrorOnceStored)
{
    ScriptObject* bytes = nullptr;
    ASSERT_EQ(asMovie([&] { bytes = toplevel->constructObject(toplevel->builtinClass(BuiltinClassId::ByteArray), ""); }),
              nullptr);
    ScriptObject* wrapped = promise(bytes->atom(), true);
    FilePromiseWrapperObject* wrapper = wrap(wrapped);
    EXPECT_EQ(run(pg::mid::FilePromiseWrapper_open, wrapper), 1034);
    EXPECT_EQ(wrapper->m_slots._dataSource, bytes);
    // Closing finds no dispatcher and unregisters from null.
    EXPECT_EQ(run(pg::mid::FilePromiseWrapper_close, wrapper), 0);
    EXPECT_EQ(closes(wrapped), 1);
}

TEST_F(FilePromiseWrapperTest, TheClipboardWrapsPromisesWithPlainRelativePathsOnly)
{
    ScriptObject* clipboard = construct(pg::cid::Clipboard);
    auto list = [&](std::vector<Atom> values) {
        ArrayObject* made = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
        for (uint32_t i = 0; i < values.size(); ++i)
            made->setUintProperty(i, values[i]);
        return made->atom();
    };
    auto message = [&](Atom promises) {
        ExceptionRecord* thrown =
            asMovie([&] { callMethod(pg::mid::Clipboard_putFilePromiseList, clipboard, {promises}); });
        if (!thrown)
            return std::string();
        Utf8StringHolder text(core.atomToString(toplevel->getPublicProperty(thrown->atom(), str("message"))));
        return std::string(text.c_str() ? text.c_str() : "");
    };
    EXPECT_EQ(message(list({promise(nullObjectAtom, false, "a/b.bin")->atom()})), "");
    EXPECT_EQ(message(list({promise(nullObjectAtom, false, "../b.bin")->atom()})), "Invalid relativePath");
    EXPECT_EQ(message(list({promise(nullObjectAtom, false, nullptr)->atom()})), "Invalid relativePath");
    EXPECT_EQ(message(list({stringAtom(str("b.bin"))})),
              "Data for file promise list format must be an array of IFilePromises");
    // Nothing holds promises here: the list read back is empty.
    Atom read = undefinedAtom;
    ASSERT_EQ(asMovie([&] { read = callMethod(pg::mid::Clipboard_getFilePromiseList, clipboard); }), nullptr);
    ASSERT_TRUE(isObject(read));
    EXPECT_EQ(dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(read))->getLength(), 0u);
}

} // namespace
} // namespace ovrik::test
