// The script clipboard over a bare player (its clipboard text in memory): the access rules
// of the general clipboard and of those script makes, the data each format keeps and gives
// back through the compiled class, the data handlers, the transfer modes, the list
// conversions and their errors, and the class object's statics.
#include "api/desktop/clipboard/ClipboardObject.h"
#include "api/desktop/clipboard/NativeClipboard.h"
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "storage/files/FileManager.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/StringHolders.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace ovrik::test {
namespace {

// Grants every permission: the file list's Files are made by this test's code.
class AllPermissions final : public PlayerAvmCore::SecurityCallout {
public:
    String* applicationId() override { return nullptr; }
    String* publisherId(int32_t) override { return nullptr; }
    String* applicationDirectory() override { return nullptr; }
    ExceptionRecord* checkNamedPermission(String*, Atom) override { return nullptr; }
};

// A function that answers its value and counts its calls. Its type has no room of its
// own, so the record lives beside it.
struct Answer {
    Atom answer = undefinedAtom;
    int calls = 0;
};
inline std::unordered_map<const ScriptObject*, Answer> g_answers;

class AnsweringFunction : public FunctionObject {
public:
    AnsweringFunction(VTable* vtable, ScriptObject* delegate)
        : FunctionObject(vtable, delegate, nullptr)
    {
    }
    Atom call(int32_t, Atom*) override
    {
        Answer& record = g_answers[this];
        ++record.calls;
        return record.answer;
    }
    int calls() const { return g_answers[this].calls; }
};

class ClipboardTest : public PlayerApiTest {
protected:
    ClipboardTest()
    {
        player.heapCanvases = true;
        player.services().m_fileManager2.make(
            {[](vello::CorePlayer&) { return new vello::CTFileManager(); }, [](vello::CTFileManager* m) { delete m; }},
            player);
        core.setSecurityCallout(&permissions);
        application = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "app", movie->getHandle()));
        older = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxRemote, 9, "older", movie->getHandle()));
    }
    ~ClipboardTest() override
    {
        core.setSecurityCallout(nullptr);
        player.services().m_fileManager2.reset();
        g_answers.clear();
    }

    AnsweringFunction* answering(Atom answer)
    {
        ClassClosure* functionClass = toplevel->functionClass();
        VTable* vtable = functionClass->ivtable();
        auto* made = new (gc(), vtable) AnsweringFunction(vtable, functionClass->prototypePtr());
        g_answers[made].answer = answer;
        return made;
    }

    // Runs `body` as the code of `context`; answers what it threw, or null.
    template <class Body>
    ExceptionRecord* as(CodeContext* context, Body&& body)
    {
        return core.callInFrame(context, std::forward<Body>(body));
    }

    ClipboardClass* clipboards() { return static_cast<ClipboardClass*>(toplevel->getPlayerClass(pg::cid::Clipboard)); }
    ClipboardObject* general()
    {
        ClipboardObject* made = nullptr;
        EXPECT_EQ(as(application, [&] { made = clipboards()->get_generalClipboard(); }), nullptr);
        return made;
    }
    ClipboardObject* made(CodeContext* context = nullptr)
    {
        ScriptObject* object = nullptr;
        EXPECT_EQ(as(context ? context : movieContext,
                     [&] { object = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Clipboard), ""); }),
                  nullptr);
        return dynamic_cast<ClipboardObject*>(object);
    }

    // Method `id` on `receiver` as the code of `context` (the remote movie's by default):
    // what it answered, and the error number of what it threw (0 for nothing).
    struct Outcome {
        Atom value = undefinedAtom;
        int32_t error = 0;
        std::string message;
    };
    Outcome call(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {}, CodeContext* context = nullptr)
    {
        Outcome outcome;
        ExceptionRecord* thrown =
            as(context ? context : movieContext, [&] { outcome.value = callMethod(id, receiver, args); });
        outcome.error = errorIdOf(thrown);
        outcome.message = messageOf(thrown);
        return outcome;
    }
    std::string messageOf(ExceptionRecord* thrown)
    {
        if (!thrown || !isObject(thrown->atom()))
            return "";
        Utf8StringHolder text(core.atomToString(toplevel->getPublicProperty(thrown->atom(), str("message"))));
        return text.c_str() ? text.c_str() : "";
    }
    std::string text(Atom value)
    {
        if (isNullOrUndefined(value))
            return "<null>";
        Utf8StringHolder held(core.atomToString(value));
        return held.c_str();
    }
    Atom s(const char* value) { return stringAtom(str(value)); }
    ScriptObject* builtin(BuiltinClassId id)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->builtinClass(id), ""); }), nullptr);
        return made;
    }

    Outcome setData(ScriptObject* clipboard, Atom format, Atom data, bool serializable = true,
                    CodeContext* context = nullptr)
    {
        return call(pg::mid::Clipboard_setData, clipboard, {format, data, booleanAtom(serializable)}, context);
    }
    Outcome getData(ScriptObject* clipboard, const char* format, const char* mode = "originalPreferred",
                    CodeContext* context = nullptr)
    {
        return call(pg::mid::Clipboard_getData, clipboard, {s(format), s(mode)}, context);
    }

    ByteArrayObject* bytes(std::vector<uint8_t> values)
    {
        auto* made = static_cast<ByteArrayObject*>(builtin(BuiltinClassId::ByteArray));
        made->byteArray().write(values.data(), uint32_t(values.size()));
        return made;
    }
    std::vector<uint8_t> contents(Atom value)
    {
        auto* array = isObject(value) ? dynamic_cast<ByteArrayObject*>(atomPtr<ScriptObject>(value)) : nullptr;
        if (!array)
            return {};
        const ByteArray& held = array->byteArray();
        return std::vector<uint8_t>(held.buffer(), held.buffer() + held.length());
    }
    ArrayObject* array(std::vector<Atom> values)
    {
        ArrayObject* made = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
        for (uint32_t i = 0; i < values.size(); ++i)
            made->setUintProperty(i, values[i]);
        return made;
    }

    AllPermissions permissions;
    vello::test::TestSecurityContexts contexts{player};
    PlayerCodeContext* application = nullptr;
    PlayerCodeContext* older = nullptr;
    // The base's root covers the base alone: this fixture's own pointers are rooted here.
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

TEST_F(ClipboardTest, TheGeneralClipboardIsReadOnlyInAPasteAndWrittenOnlyByTrustedOrApplicationCode)
{
    ClipboardObject* clipboard = general();
    ASSERT_NE(clipboard, nullptr);
    // Remote content outside a paste and outside user interaction.
    EXPECT_EQ(call(pg::mid::Clipboard_getString, clipboard).error, 2179);
    EXPECT_EQ(call(pg::mid::Clipboard_putString, clipboard, {nullStringAtom}).error, 2191);
    EXPECT_EQ(call(pg::mid::Clipboard_clear, clipboard).error, 2191);
    // During a paste dispatch the read goes through; the write still does not.
    player.pointer().m_pasteEvent = true;
    EXPECT_EQ(call(pg::mid::Clipboard_getString, clipboard).error, 0);
    EXPECT_EQ(call(pg::mid::Clipboard_putString, clipboard, {s("x")}).error, 2191);
    player.pointer().m_pasteEvent = false;
    // User interaction makes the caller trusted: the null check comes after the access check.
    player.pointer().m_userEvent = true;
    const Outcome trusted = call(pg::mid::Clipboard_putString, clipboard, {nullStringAtom});
    EXPECT_EQ(trusted.error, 2007);
    EXPECT_NE(trusted.message.find("string"), std::string::npos) << trusted.message;
    EXPECT_EQ(call(pg::mid::Clipboard_getString, clipboard).error, 2179) << "trust does not grant reads";
    player.pointer().m_userEvent = false;
    // The application sandbox reads and writes.
    EXPECT_EQ(call(pg::mid::Clipboard_putString, clipboard, {s("app")}, application).error, 0);
    EXPECT_EQ(text(call(pg::mid::Clipboard_getString, clipboard, {}, application).value), "app");
    // While a handler stores its data, writes are granted and reads are not.
    clipboard->setHandlerStoringData(true);
    EXPECT_EQ(call(pg::mid::Clipboard_putString, clipboard, {s("stored")}).error, 0);
    EXPECT_EQ(call(pg::mid::Clipboard_getString, clipboard).error, 2179);
    clipboard->setHandlerStoringData(false);
}

TEST_F(ClipboardTest, AClipboardScriptMakesPassesEveryCheck)
{
    ClipboardObject* clipboard = made();
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(call(pg::mid::Clipboard_putString, clipboard, {s("drag")}).error, 0);
    EXPECT_EQ(text(call(pg::mid::Clipboard_getString, clipboard).value), "drag");
    EXPECT_EQ(call(pg::mid::Clipboard_putHTML, clipboard, {nullStringAtom}).error, 2007);
    EXPECT_EQ(call(pg::mid::Clipboard_clear, clipboard).error, 0);
    EXPECT_EQ(call(pg::mid::Clipboard_getString, clipboard).value, nullStringAtom);
    EXPECT_EQ(call(pg::mid::Clipboard_nativeGetFilePromiseList, clipboard).error, 0);
}

TEST_F(ClipboardTest, TheGeneralClipboardIsOneObjectWithThreeTrueFlagsAndRefusesFilePromises)
{
    ClipboardObject* first = general();
    EXPECT_EQ(general(), first);
    EXPECT_FALSE(first->nativeClipboard()->transient());
    for (uint32_t id : {pg::mid::Clipboard_get_alive, pg::mid::Clipboard_get_canReadContents,
                        pg::mid::Clipboard_get_canWriteContents})
        EXPECT_EQ(call(id, first).value, trueAtom) << id;
    EXPECT_EQ(call(pg::mid::Clipboard_get_supportsFilePromise, first).value, falseAtom);
    EXPECT_EQ(call(pg::mid::Clipboard_get_supportsFilePromise, made()).value, falseAtom);
    // The general clipboard's promise list is null before any read check.
    const Outcome promises = call(pg::mid::Clipboard_nativeGetFilePromiseList, first);
    EXPECT_EQ(promises.error, 0);
    EXPECT_TRUE(isNull(promises.value));
}

TEST_F(ClipboardTest, TheSwfVersionIsTheCreatorsNotTheCallers)
{
    ClipboardObject* fromOlder = made(older);
    EXPECT_EQ(call(pg::mid::Clipboard_get_swfVersion, fromOlder).value, makeIntAtom(9));
    EXPECT_EQ(call(pg::mid::Clipboard_get_swfVersion, made()).value, makeIntAtom(10));
}

TEST_F(ClipboardTest, TheClassObjectStartsWithItsStaticsClearedAndBuildsTheFormatMapOnce)
{
    ClipboardClass* classObject = clipboards();
    ASSERT_NE(classObject, nullptr);
    EXPECT_EQ(classObject->m_slots._wasFormatMapInitialized, 0u);
    EXPECT_EQ(classObject->m_slots._fromVello, nullptr);
    EXPECT_EQ(classObject->m_slots._toVello, nullptr);
    // The drag events' field names the same class.
    Traits* dragEvent = toplevel->getPlayerClassTraits(pg::cid::NativeDragEvent);
    ASSERT_NE(dragEvent, nullptr);
    // The class installs its prototype: an instance converts as Object's do.
    ClipboardObject* first = made();
    Atom printed = undefinedAtom;
    EXPECT_EQ(asMovie([&] { printed = stringAtom(core.atomToString(first->atom())); }), nullptr);
    EXPECT_EQ(text(printed), "[object Clipboard]");
    ScriptObject* fromVello = classObject->m_slots._fromVello;
    EXPECT_NE(fromVello, nullptr);
    EXPECT_NE(classObject->m_slots._toVello, nullptr);
    EXPECT_EQ(classObject->m_slots._wasFormatMapInitialized, 1u);
    made();
    general();
    EXPECT_EQ(classObject->m_slots._fromVello, fromVello);
}

TEST_F(ClipboardTest, EachSystemFormatRoundTrips)
{
    ClipboardObject* clipboard = made();
    struct Row {
        const char* format;
        const char* value;
    };
    for (const Row& row : {Row{"tarmo:text", "words"}, Row{"tarmo:html", "<b>bold</b>"}, Row{"tarmo:url", "http://a.example/"}}) {
        EXPECT_EQ(setData(clipboard, s(row.format), s(row.value)).value, trueAtom) << row.format;
        EXPECT_EQ(text(getData(clipboard, row.format).value), row.value) << row.format;
    }
    ByteArrayObject* rtf = bytes({'{', '\\', 'r', 't', 'f', '}'});
    EXPECT_EQ(setData(clipboard, s("tarmo:rtf"), rtf->atom()).value, trueAtom);
    // Held as a copy: later changes of the script's array do not reach it.
    rtf->byteArray().write("!", 1);
    const Atom rtfBack = getData(clipboard, "tarmo:rtf").value;
    EXPECT_EQ(contents(rtfBack), (std::vector<uint8_t>{'{', '\\', 'r', 't', 'f', '}'}));
    EXPECT_NE(rtfBack, rtf->atom());

    ScriptObject* bitmap = constructWith(pg::cid::BitmapData, "iibu", 2, 2, 1, 0xff102030u);
    ASSERT_EQ(asMovie([&] { toplevel->callPublicMethod(bitmap->atom(), str("setPixel32"), "iiu", 1, 1, 0xff405060u); }),
              nullptr);
    EXPECT_EQ(setData(clipboard, s("tarmo:bitmap"), bitmap->atom()).value, trueAtom);
    const Atom bitmapBack = getData(clipboard, "tarmo:bitmap").value;
    ASSERT_TRUE(isObject(bitmapBack));
    EXPECT_NE(bitmapBack, bitmap->atom());
    for (int32_t xy : {0, 1}) {
        Atom before = undefinedAtom, after = undefinedAtom;
        ASSERT_EQ(asMovie([&] {
                      before = toplevel->callPublicMethod(bitmap->atom(), str("getPixel32"), "ii", xy, xy);
                      after = toplevel->callPublicMethod(bitmapBack, str("getPixel32"), "ii", xy, xy);
                  }),
                  nullptr);
        EXPECT_EQ(text(after), text(before)) << xy;
    }

    ScriptObject* file = nullptr;
    ASSERT_EQ(as(application, [&] {
                  file = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::File), "S", str("/tmp/clipboard-a.txt"));
              }),
              nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(setData(clipboard, s("tarmo:file list"), array({file->atom()})->atom()).value, trueAtom);
    const Atom files = getData(clipboard, "tarmo:file list").value;
    ASSERT_TRUE(isObject(files));
    auto* list = dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(files));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getLength(), 1u);
    Atom path = undefinedAtom;
    EXPECT_EQ(as(application, [&] { path = toplevel->getPublicProperty(list->getUintProperty(0), str("nativePath")); }),
              nullptr);
    EXPECT_EQ(text(path), "/tmp/clipboard-a.txt");
}

TEST_F(ClipboardTest, AnApplicationFormatKeepsTheObjectAndASerialisedCopy)
{
    ClipboardObject* clipboard = made();
    ScriptObject* value = builtin(BuiltinClassId::Object);
    value->setAtomProperty(s("n"), makeIntAtom(7));
    EXPECT_EQ(setData(clipboard, s("game:piece"), value->atom()).value, trueAtom);
    EXPECT_EQ(getData(clipboard, "game:piece", "originalPreferred").value, value->atom());
    EXPECT_EQ(getData(clipboard, "game:piece", "originalOnly").value, value->atom());
    const Atom clone = getData(clipboard, "game:piece", "cloneOnly").value;
    ASSERT_TRUE(isObject(clone));
    EXPECT_NE(clone, value->atom());
    EXPECT_EQ(text(atomPtr<ScriptObject>(clone)->getAtomProperty(s("n"))), "7");
    EXPECT_NE(getData(clipboard, "game:piece", "clonePreferred").value, value->atom());
    EXPECT_EQ(call(pg::mid::Clipboard_hasFormat, clipboard, {s("game:piece")}).value, trueAtom);
    EXPECT_EQ(call(pg::mid::Clipboard_hasFormat, clipboard, {s("game:other")}).value, falseAtom);
    // The stored keys are readable by their own names.
    EXPECT_EQ(getData(clipboard, "tarmo:reference:game:piece").value, value->atom());

    EXPECT_EQ(setData(clipboard, s("game:plain"), value->atom(), false).value, trueAtom);
    EXPECT_EQ(getData(clipboard, "game:plain", "originalOnly").value, value->atom());
    EXPECT_TRUE(isNull(getData(clipboard, "game:plain", "cloneOnly").value));
}

TEST_F(ClipboardTest, AHandlerSuppliesTheDataOnItsFirstRead)
{
    ClipboardObject* clipboard = made();
    AnsweringFunction* supplier = answering(s("late"));
    EXPECT_EQ(call(pg::mid::Clipboard_setDataHandler, clipboard, {s("tarmo:text"), supplier->atom(), trueAtom}).value,
              trueAtom);
    EXPECT_EQ(supplier->calls(), 0);
    EXPECT_EQ(call(pg::mid::Clipboard_hasFormat, clipboard, {s("tarmo:text")}).value, trueAtom);
    EXPECT_EQ(text(getData(clipboard, "tarmo:text").value), "late");
    EXPECT_EQ(text(getData(clipboard, "tarmo:text").value), "late");
    EXPECT_EQ(supplier->calls(), 1);
    // An application format's handler stands for both keys; the clone is of its answer.
    AnsweringFunction* piece = answering(s("piece"));
    EXPECT_EQ(call(pg::mid::Clipboard_setDataHandler, clipboard, {s("game:piece"), piece->atom(), trueAtom}).value,
              trueAtom);
    EXPECT_EQ(text(getData(clipboard, "game:piece", "cloneOnly").value), "piece");
    EXPECT_EQ(piece->calls(), 1);
    // A system format outside the map is refused, as is the promise format.
    EXPECT_EQ(call(pg::mid::Clipboard_setDataHandler, clipboard, {s("tarmo:other"), piece->atom(), trueAtom}).value,
              falseAtom);
    EXPECT_EQ(call(pg::mid::Clipboard_setDataHandler, clipboard,
                   {s("tarmo:file promise list"), piece->atom(), trueAtom})
                  .value,
              falseAtom);
}

TEST_F(ClipboardTest, RefusalsAndNullsByFormatAndSwfVersion)
{
    ClipboardObject* newer = made();
    ClipboardObject* older9 = made(older);
    EXPECT_EQ(setData(newer, s("tarmo:other"), s("x")).value, falseAtom);
    EXPECT_EQ(setData(newer, s("vello:other"), s("x")).value, falseAtom);
    EXPECT_EQ(setData(newer, s("tarmo:file promise list"), array({})->atom()).value, falseAtom);
    EXPECT_EQ(setData(newer, s("tarmo:reference:x"), s("x")).value, falseAtom);
    // The converters are typed: data of another class is a coercion error, not a store.
    EXPECT_EQ(setData(newer, s("tarmo:bitmap"), s("not a bitmap")).error, 1034);
    EXPECT_EQ(setData(newer, s("tarmo:rtf"), builtin(BuiltinClassId::Object)->atom()).error, 1034);
    EXPECT_EQ(setData(newer, s("tarmo:file list"), s("/tmp/x")).error, 1034);
    // SWF 10 and later: TypeError 2007 naming the parameter.
    Outcome nullFormat = setData(newer, nullStringAtom, s("x"));
    EXPECT_EQ(nullFormat.error, 2007);
    EXPECT_NE(nullFormat.message.find("format"), std::string::npos);
    Outcome nullData = setData(newer, s("tarmo:text"), nullObjectAtom);
    EXPECT_EQ(nullData.error, 2007);
    EXPECT_NE(nullData.message.find("data"), std::string::npos);
    // SWF 9: a null format is false; null data goes on to the native store, whose own
    // check refuses it, while an application format keeps the null.
    EXPECT_EQ(setData(older9, nullStringAtom, s("x"), true, older).value, falseAtom);
    EXPECT_EQ(setData(older9, s("tarmo:text"), nullObjectAtom, true, older).error, 2007);
    EXPECT_EQ(setData(older9, s("game:none"), nullObjectAtom, false, older).value, trueAtom);
    EXPECT_EQ(call(pg::mid::Clipboard_hasFormat, older9, {s("game:none")}, older).value, trueAtom);
}

TEST_F(ClipboardTest, TheTransferModeIsCheckedOnlyAfterAnEmptyNativeRead)
{
    ClipboardObject* clipboard = made();
    EXPECT_EQ(setData(clipboard, s("tarmo:text"), s("held")).value, trueAtom);
    EXPECT_EQ(text(getData(clipboard, "tarmo:text", "sideways").value), "held");
    const Outcome empty = getData(clipboard, "tarmo:html", "sideways");
    EXPECT_EQ(empty.message, "Illegal value for transferMode: sideways");
    EXPECT_TRUE(isNull(getData(clipboard, "tarmo:html", "cloneOnly").value));
}

TEST_F(ClipboardTest, AMixedFileListIsATypeErrorAndStoresNothing)
{
    ClipboardObject* clipboard = made();
    ScriptObject* file = nullptr;
    ASSERT_EQ(as(application, [&] {
                  file = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::File), "S", str("/tmp/clipboard-b.txt"));
              }),
              nullptr);
    const Outcome mixed = setData(clipboard, s("tarmo:file list"), array({file->atom(), s("/tmp/x")})->atom());
    EXPECT_EQ(mixed.message, "Data for file list format must be an array of Files");
    EXPECT_TRUE(isNull(getData(clipboard, "tarmo:file list").value));
    EXPECT_EQ(setData(clipboard, s("tarmo:file list"), array({})->atom()).value, trueAtom);
    const Atom none = getData(clipboard, "tarmo:file list").value;
    ASSERT_TRUE(isObject(none));
    EXPECT_EQ(dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(none))->getLength(), 0u);
}

TEST_F(ClipboardTest, TheGeneralClipboardsTextIsTheMachinesAndClearEmptiesIt)
{
    ClipboardObject* clipboard = general();
    platform::Clipboard& machine = player.platformClipboard();
    EXPECT_EQ(setData(clipboard, s("tarmo:text"), s("to others"), true, application).value, trueAtom);
    EXPECT_EQ(machine.text(), "to others");
    machine.setText("from others");
    EXPECT_EQ(text(getData(clipboard, "tarmo:text", "originalPreferred", application).value), "from others");
    EXPECT_EQ(call(pg::mid::Clipboard_hasFormat, clipboard, {s("tarmo:text")}, application).value, trueAtom);
    // Other formats stay in this process.
    EXPECT_EQ(setData(clipboard, s("tarmo:html"), s("<i>x</i>"), true, application).value, trueAtom);
    EXPECT_EQ(machine.text(), "from others");
    EXPECT_EQ(call(pg::mid::Clipboard_clear, clipboard, {}, application).error, 0);
    EXPECT_FALSE(machine.hasText());
    EXPECT_TRUE(isNull(getData(clipboard, "tarmo:html", "originalPreferred", application).value));
}

} // namespace
} // namespace ovrik::test
