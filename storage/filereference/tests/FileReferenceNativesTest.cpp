// The older engine's FileReference and FileReferenceList (ids 2204 and 2205): uploads
// refused before a browse, for a "null" field name and to a "file:" URL, the default
// field name, a typelist whose macTypes do not match, a size without a file, and a
// browse for several files whose dialog answer fills the list's "fileList".
#include "storage/filereference/FileReferenceNatives.h"

#include "storage/filereference/FileReference.h"
#include "storage/filereference/FileReferenceManager.h"

#include "player/core/CString.h"
#include "player/display/ActionContext.h"
#include "player/display/tests/DisplayTestFixture.h"
#include "player/host/tests/RecordingStreamPlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/PointerState.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptGlobals.h"
#include "player/script2/ScriptServices.h"
#include "platform/FileDialog.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vello {
namespace {

using platform::DialogAnswer;

// The recording player whose file dialogs the test answers.
class DialogPlayer : public test::RecordingStreamPlayer {
public:
    using RecordingStreamPlayer::RecordingStreamPlayer;
    platform::FileDialog* fileDialog() const override { return dialog; }
    platform::FileDialog* dialog = nullptr;
};

class FileReferenceNativesTest : public test::PlayerDisplayTest<DialogPlayer> {
protected:
    FileReferenceNativesTest()
    {
        player().attachSupportHooks();
        player().dialog = &m_dialog;
        installFileReferenceNatives();
        m_movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(nullptr);
        m_context = m_contexts.forUrl("http://home.example/main.swf", 10, 1, m_movie->getHandle());
        player().security().setCurrentContext(m_context);
        player().version().setRootSwfVersion(10);
        m_code = new (gc()) ActionContext(player());
        m_code->swfVersion = 10;
        player().pushActionContext(m_code);
        player().version().setCurrentSwfVersion(10);
        // The calls come from a click.
        player().pointer().m_userEvent = true;
    }
    ~FileReferenceNativesTest() override
    {
        player().setFileReferenceManager(nullptr);
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
        player().security().setCurrentContext(nullptr);
    }

    ScriptAtom string(const char* text)
    {
        ScriptAtom atom;
        atom.setCString(player(), text, 10);
        m_kept.push_back(atom);
        return atom;
    }
    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }
    ScriptObject* object()
    {
        ScriptObject* const made = player().newScriptObject();
        m_kept.push_back(word(made));
        return made;
    }
    std::string shown(const ScriptAtom& value)
    {
        if (value.isUndefined())
            return "undefined";
        const OwnedCString text(player().scriptConversions().toString(value));
        return text ? text.get() : "";
    }
    ScriptAtom call(uint32_t id, ScriptObject* self, uint32_t index, std::vector<ScriptAtom> args = {})
    {
        NativeCallInfo info;
        info.m_player = &player();
        info.m_argc = int32_t(args.size());
        info.m_argv = args.data();
        info.m_this = word(self);
        info.m_index = index;
        info.m_result.setUndefined();
        (id == 2204 ? fileReferenceNative : fileReferenceListNative)(&info);
        m_kept.push_back(info.m_result);
        return info.m_result;
    }
    ScriptObject* newReference()
    {
        ScriptObject* const made = object();
        call(2204, made, 200);
        return made;
    }
    static FileReference* referenceOf(ScriptObject* object)
    {
        return reinterpret_cast<FileReference*>(object->nativeRecord()->m_nativeData);
    }
    // Two services: the dialog is answered, then its result told.
    void serviceDialog()
    {
        ensureFileReferenceManager(player()).service();
        ensureFileReferenceManager(player()).service();
    }
    ScriptObject* filter(const char* description, const char* extension, const char* macType = nullptr)
    {
        ScriptObject* const made = object();
        made->setMemberByName("description", string(description), 0);
        made->setMemberByName("extension", string(extension), 0);
        if (macType)
            made->setMemberByName("macType", string(macType), 0);
        return made;
    }
    ScriptObject* array(const std::vector<ScriptObject*>& items)
    {
        ScriptObject* const made = player().newArray(0);
        m_kept.push_back(word(made));
        for (ScriptObject* item : items)
            made->push(word(item), 0);
        return made;
    }

    platform::ScriptedFileDialog m_dialog;
    test::TestSecurityContexts m_contexts{player()};
    ScriptPlayer* m_movie = nullptr;
    SecurityContext* m_context = nullptr;
    ActionContext* m_code = nullptr;
    Gelmo::GCRoot m_movieRoot{gc(), &m_movie, sizeof m_movie};
    std::vector<ScriptAtom> m_kept;
};

TEST_F(FileReferenceNativesTest, UploadsNeedAPickedFileAFieldNameAndAnHttpUrl)
{
    ScriptObject* const file = newReference();
    EXPECT_EQ(shown(call(2204, file, 303)), "undefined") << "no size without a file";
    EXPECT_EQ(shown(call(2204, file, 1, {string("http://home.example/up")})), "false") << "before a browse";

    m_dialog.append({DialogAnswer::Kind::Open, {"/d/photo.jpg"}});
    EXPECT_EQ(shown(call(2204, file, 0)), "true");
    serviceDialog();
    EXPECT_EQ(shown(call(2204, file, 300)), "photo.jpg");
    EXPECT_EQ(shown(call(2204, file, 301)), ".jpg");
    EXPECT_EQ(shown(call(2204, file, 303)), "0") << "a file that cannot be read has size 0";
    EXPECT_EQ(std::count(player().log.begin(), player().log.end(), "broadcast onSelect"), 1);

    player().log.clear();
    EXPECT_EQ(shown(call(2204, file, 1, {string("http://home.example/up"), string("null")})), "false");
    EXPECT_EQ(shown(call(2204, file, 1, {string("file:///tmp/up")})), "false");
    EXPECT_EQ(player().log, std::vector<std::string>{"broadcast onIOError"});
    EXPECT_TRUE(referenceOf(file)->m_uploadFieldName.empty());
    EXPECT_EQ(shown(call(2204, file, 1, {string("http://home.example/up")})), "true");
    EXPECT_EQ(referenceOf(file)->m_uploadFieldName, "Filedata");
    EXPECT_STREQ(referenceOf(file)->m_url.m_url.c_str(), "http://home.example/up");
    call(2204, file, 3);
    EXPECT_TRUE(referenceOf(file)->m_cancelled);
}

TEST_F(FileReferenceNativesTest, TypelistsAndThePostDataProperty)
{
    ScriptObject* const file = newReference();
    struct Row {
        const char* name;
        std::vector<ScriptObject*> filters;
        const char* result;
    };
    const Row rows[] = {
        {"a macType on the second filter only", {filter("Text", "*.txt"), filter("Images", "*.jpg", "JPEG")}, "false"},
        {"a macType on the first filter only", {filter("Text", "*.txt", "TEXT"), filter("Images", "*.jpg")}, "false"},
        {"an empty extension", {filter("Text", "")}, "false"},
        {"an empty list", {}, "false"},
        {"macTypes on both", {filter("Text", "*.txt", "TEXT"), filter("Images", "*.jpg", "JPEG")}, "true"},
    };
    for (const Row& row : rows) {
        m_dialog.append({DialogAnswer::Kind::Cancel, {}});
        EXPECT_EQ(shown(call(2204, file, 0, {word(array(row.filters))})), row.result) << row.name;
        serviceDialog();
    }
    EXPECT_EQ(m_dialog.lastFilters().size(), 2u);

    call(2204, file, 310, {string("a=1")});
    call(2204, file, 310, {string("null")});
    EXPECT_EQ(shown(call(2204, file, 309)), "a=1");

    // Without a user action nothing opens.
    player().pointer().m_userEvent = false;
    EXPECT_EQ(shown(call(2204, file, 0)), "false");
}

TEST_F(FileReferenceNativesTest, AListBrowseFillsItsFileList)
{
    ScriptObject* const list = object();
    m_dialog.append({DialogAnswer::Kind::Open, {"/d/a.txt", "/d/b.png"}});
    EXPECT_EQ(shown(call(2205, list, 0)), "true");
    serviceDialog();
    EXPECT_EQ(std::count(player().log.begin(), player().log.end(), "broadcast onSelect"), 1);
    ScriptAtom files;
    ASSERT_TRUE(player().scriptLookup().getPropertyByName(list, "fileList", files, 0, nullptr));
    m_kept.push_back(files);
    ScriptObject* const fileList = files.unboxed().object();
    ASSERT_EQ(fileList->getLength(), 2u);
    const char* const names[] = {"a.txt", "b.png"};
    for (uint32_t i = 0; i < 2; ++i) {
        ScriptAtom entry;
        fileList->getElementAt(int32_t(i), entry);
        m_kept.push_back(entry);
        ScriptObject* const file = entry.unboxed().object();
        EXPECT_EQ(shown(call(2204, file, 300)), names[i]);
        EXPECT_EQ(referenceOf(file)->m_fileFlags, FileReference::kPicked);
        EXPECT_EQ(referenceOf(file)->m_path, std::string("/d/") + names[i]);
    }

    // A cancelled browse leaves a new, empty list.
    m_dialog.append({DialogAnswer::Kind::Cancel, {}});
    EXPECT_EQ(shown(call(2205, list, 0)), "true");
    serviceDialog();
    ScriptAtom again;
    player().scriptLookup().getPropertyByName(list, "fileList", again, 0, nullptr);
    m_kept.push_back(again);
    EXPECT_EQ(again.unboxed().object()->getLength(), 0u);
}

TEST_F(FileReferenceNativesTest, ListEntriesAreMadeByAMoviesFileReferenceClass)
{
    // The movie binds vello.net.FileReference to this family's constructor, whose
    // prototype carries a mark.
    ScriptAtom constructor;
    player().newNativeFunction(2204, 200, true, constructor);
    m_kept.push_back(constructor);
    ScriptObject* const prototype = object();
    prototype->setMemberByName("madeByTheClass", string("yes"), 0);
    constructor.object()->setMemberByName("prototype", word(prototype), 0);
    ScriptObject* const vello = object();
    ScriptObject* const net = object();
    net->setMemberByName("FileReference", constructor, 0);
    vello->setMemberByName("net", word(net), 0);
    player().scriptGlobals().globalObject()->setMemberByName("vello", word(vello), 0);

    ScriptObject* const list = object();
    m_dialog.append({DialogAnswer::Kind::Open, {"/d/a.txt"}});
    EXPECT_EQ(shown(call(2205, list, 0)), "true");
    serviceDialog();
    ScriptAtom files;
    ASSERT_TRUE(player().scriptLookup().getPropertyByName(list, "fileList", files, 0, nullptr));
    m_kept.push_back(files);
    ScriptAtom entry;
    ASSERT_EQ(files.unboxed().object()->getLength(), 1u);
    files.unboxed().object()->getElementAt(0, entry);
    m_kept.push_back(entry);
    ScriptObject* const file = entry.unboxed().object();
    ScriptAtom mark;
    ASSERT_TRUE(player().scriptLookup().getPropertyByName(file, "madeByTheClass", mark, 0, nullptr));
    m_kept.push_back(mark);
    EXPECT_EQ(shown(mark), "yes");
    EXPECT_EQ(shown(call(2204, file, 300)), "a.txt");
    EXPECT_EQ(referenceOf(file)->m_fileFlags, FileReference::kPicked);
    player().scriptGlobals().globalObject()->setMemberByName("vello", ScriptAtom(), 0);
}

} // namespace
} // namespace vello
