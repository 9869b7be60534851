// File references as script sees them, over the real libraries and a scripted file
// dialog: the native reference's busy codes and event tables, the manager's lists, the
// FileReferenceList browse with its filters, the download into a picked file from a
// server the test starts on 127.0.0.1, and the compiled members.
#include "testsupport/LocalHttpServer.h"
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "api/net/FileFilterObject.h"
#include "api/net/FileReferenceListObject.h"
#include "api/net/FileReferenceObject.h"
#include "api/net/URLRequestObject.h"

#include "storage/filereference/BrowseInfo.h"
#include "storage/filereference/FileReference.h"
#include "storage/filereference/FileReferenceManager.h"

#include "net/http/security/PolicyFileManager.h"
#include "player/host/ASyncManager.h"
#include "player/host/UrlRequests.h"

#include "platform/FileDialog.h"

#include "memory/RuntimeClocks.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/StringHolders.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace ovrik::test {
namespace {

using Events = std::vector<std::string>;
using platform::DialogAnswer;

std::string text(String* s)
{
    const Utf8StringHolder held(s);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string("(null)");
}

class FileReferenceTest : public PlayerApiTest {
protected:
    FileReferenceTest()
    {
        player.testFileDialog = &dialog;
        serverContext = vello::test::newTestContext(player, server.url("/movie.swf").c_str(), 10, movie->getHandle());
        serverCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, serverContext);
    }
    ~FileReferenceTest() override { player.setFileReferenceManager(nullptr); }

    template <class Body>
    ExceptionRecord* asServerMovie(Body&& body)
    {
        return core.callInFrame(serverCode, std::forward<Body>(body));
    }
    vello::FileReferenceManager& manager() { return vello::ensureFileReferenceManager(player); }
    // A reference the movie on the server made.
    FileReferenceObject* serverReference()
    {
        FileReferenceObject* object = nullptr;
        asServerMovie([&] { object = dynamic_cast<FileReferenceObject*>(toplevel->constructObject(
                                toplevel->getPlayerClass(pg::cid::FileReference), "")); });
        return object;
    }
    FileReferenceObject* newReference() { return dynamic_cast<FileReferenceObject*>(construct(pg::cid::FileReference)); }
    // Listeners that log each event with its error number or counts.
    void listen(EventDispatcherObject* target)
    {
        const char* const types[] = {"select",        "cancel",     "open",
                                     "progress",      "complete",   "ioError",
                                     "securityError", "httpStatus", "httpResponseStatus",
                                     "uploadCompleteData"};
        for (const char* type : types) {
            RecordingFunction* const listener = function(type);
            recordings.recordings[listener].action = [this, type](Atom event) { events.push_back(describe(type, event)); };
            add(target, type, listener);
        }
    }
    std::string describe(const std::string& type, Atom event)
    {
        auto property = [&](const char* name) { return toplevel->getPublicProperty(event, core.internConstantString(name)); };
        if (type == "ioError" || type == "securityError")
            return type + " " + std::to_string(int64_t(core.toNumber(property("errorID")))) + " " +
                   text(core.atomToString(property("text")));
        if (type == "progress")
            return type + " " + std::to_string(int64_t(core.toNumber(property("bytesLoaded"))));
        if (type == "httpStatus")
            return type + " " + std::to_string(int64_t(core.toNumber(property("status"))));
        if (type == "uploadCompleteData")
            answer = text(core.atomToString(property("data")));
        return type;
    }
    void service() { asMovie([&] { manager().service(); }); }
    // Serves the manager and the network until `done` or ten seconds passed.
    bool pump(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            asServerMovie([&] {
                player.urlStreamQueue().startQueued();
                if (vello::PolicyFileManager* policyFiles = player.policyFileManager())
                    policyFiles->service();
                player.messageManager().processMessages(1e12);
                manager().service();
            });
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool ended() const
    {
        for (const std::string& event : events) {
            if (event == "complete" || event == "cancel" || event.rfind("ioError", 0) == 0
                || event.rfind("securityError", 0) == 0)
                return true;
        }
        return false;
    }
    ArrayObject* array(std::vector<Atom> atoms)
    {
        return static_cast<ArrayClass*>(toplevel->arrayClass())->newArrayFromAtoms(atoms.data(), uint32_t(atoms.size()));
    }
    Atom filter(const char* description, const char* extension, const char* macType = nullptr)
    {
        ScriptObject* const made = constructWith(pg::cid::FileFilter, "SSS", str(description), str(extension),
                                                 macType ? str(macType) : nullptr);
        return made->atom();
    }
    std::string directory()
    {
        char pattern[] = "/tmp/tarmo-filereference-XXXXXX";
        const char* made = mkdtemp(pattern);
        return made ? made : "/tmp";
    }

    platform::ScriptedFileDialog dialog;
    vello::test::LocalHttpServer server;
    vello::SecurityContext* serverContext = nullptr;
    PlayerCodeContext* serverCode = nullptr;
    Events events;
    // The data of the latest "uploadCompleteData".
    std::string answer;
    Gelmo::GCRoot m_ownRoot{gc(), &serverContext, sizeof(void*) * 2};
};

TEST_F(FileReferenceTest, BusyCodesAndTheEventTable)
{
    FileReferenceObject* const object = newReference();
    ASSERT_NE(object, nullptr);
    vello::FileReference& reference = *object->fileReference();
    listen(object);
    reference.m_url.setUrl("http://files.example/a.bin", vello::UrlResolution::kUtf8Mode, false);
    reference.m_securityContext = &context;

    EXPECT_TRUE(reference.setBusy(vello::FileReference::kDownloadOperation));
    EXPECT_FALSE(reference.setBusy(vello::FileReference::kDownloadOperation));
    EXPECT_EQ(reference.m_pendingOperation, vello::FileReference::kDownloadOperation);
    reference.clearBusy();
    EXPECT_TRUE(reference.setBusy(vello::FileReference::kLoadOperation));

    const struct {
        int32_t code;
        int32_t detail;
        bool clears;
        Events events;
    } rows[] = {
        {0, 0, true, {"select"}},
        {1, 0, true, {"cancel"}},
        {2, 0, false, {"select"}},
        {3, 0, false, {"open"}},
        {4, 0, true, {}},
        {4, -6, true,
         {"securityError 2048 Error #2048: Security sandbox violation: http://movie.example/movie.swf cannot load data "
          "from http://files.example/a.bin."}},
        {4, -7, true, {"ioError 2038 Error #2038: File I/O Error. URL: http://files.example/a.bin"}},
        {5, 0, true, {"complete"}},
        {6, 0, false, {"open"}},
        {7, -7, true, {}},
        {8, 0, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "code " << row.code << " detail " << row.detail);
        events.clear();
        reference.m_pendingOperation = vello::FileReference::kSaveOperation;
        asMovie([&] { reference.dispatchEvent(row.code, row.detail); });
        EXPECT_EQ(events, row.events);
        EXPECT_EQ(reference.m_pendingOperation, row.clears ? 0 : int32_t(vello::FileReference::kSaveOperation));
    }

    // Progress is sent once for each time it is owed.
    events.clear();
    reference.setProgress(7, 9);
    asMovie([&] {
        reference.flushProgress();
        reference.flushProgress();
    });
    EXPECT_EQ(events, Events({"progress 7"}));
}

TEST_F(FileReferenceTest, TheOlderEnginesReferencesBroadcast)
{
    std::vector<std::string> broadcasts;
    player.testBroadcasts = &broadcasts;
    vello::ScriptObject* const object = player.newScriptObject();
    vello::FileReference& reference = *manager().createForAS2(object);
    EXPECT_EQ(reference.as2Object(), object);
    const struct {
        int32_t code;
        int32_t detail;
        const char* broadcast;
    } rows[] = {
        {0, 0, "onSelect 0"},        {2, 0, "onSelect 0"},  {1, 0, "onCancel 0"},        {3, 0, "onOpen 0"},
        {6, 0, "onOpen 0"},          {5, 0, "onComplete 0"}, {8, 0, "onComplete 0"},     {4, -6, "onSecurityError 1"},
        {7, -6, "onSecurityError 1"}, {4, -7, "onIOError 0"}, {7, -7, "onIOError 0"},     {4, 0, nullptr},
    };
    for (const auto& row : rows) {
        broadcasts.clear();
        reference.m_pendingOperation = vello::FileReference::kDownloadOperation;
        reference.dispatchEvent(row.code, row.detail);
        EXPECT_EQ(broadcasts, row.broadcast ? Events{row.broadcast} : Events{}) << row.code << " " << row.detail;
        // The older engine never clears the operation.
        EXPECT_EQ(reference.m_pendingOperation, int32_t(vello::FileReference::kDownloadOperation));
    }
    broadcasts.clear();
    reference.setProgress(3, 4);
    reference.flushProgress();
    EXPECT_EQ(broadcasts, Events{"onProgress 2"});
    player.testBroadcasts = nullptr;
}

TEST_F(FileReferenceTest, TheManagerKeepsItsListsAndDropsReferencesWithoutObjects)
{
    vello::FileReferenceManager& files = manager();
    FileReferenceObject* const object = newReference();
    vello::FileReference* const kept = object->fileReference();
    EXPECT_EQ(kept->m_manager, &files);
    EXPECT_EQ(files.find(12345), nullptr);
    kept->m_requestId = 12345;
    EXPECT_EQ(files.find(12345), kept);

    // A reference whose script object is gone leaves the active list on the next frame.
    auto* const orphaned = new vello::PlatformFileReference(player);
    files.add(orphaned);
    files.activate(orphaned);
    files.activate(kept);
    files.activate(orphaned);
    EXPECT_EQ(files.active(), orphaned);
    service();
    EXPECT_EQ(files.active(), kept);
    EXPECT_EQ(files.references(), kept);
    files.deactivate(kept);
    EXPECT_EQ(files.active(), nullptr);

    // The platform reference's type text.
    const struct {
        const char* name;
        const char* type;
    } rows[] = {{"a.b.c", ".c"}, {"abc", nullptr}, {"a.", "."}};
    for (const auto& row : rows) {
        kept->setName(row.name);
        const char* const type = kept->getType();
        EXPECT_EQ(type ? std::string(type) : std::string("(null)"), row.type ? row.type : "(null)") << row.name;
    }
    EXPECT_EQ(kept->reservedOperation(), 0);
}

TEST_F(FileReferenceTest, AListBrowseFillsItsFilesFromTheDialog)
{
    player.pointer().m_userEvent = true;
    auto* const list = dynamic_cast<FileReferenceListObject*>(construct(pg::cid::FileReferenceList));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->get_fileList(), nullptr);
    listen(list);

    dialog.append({DialogAnswer::Kind::Open, {"/d/a", "/d/b"}});
    bool started = false;
    EXPECT_EQ(asMovie([&] { started = list->browse(nullptr); }), nullptr);
    EXPECT_TRUE(started);
    // A second browse while the first request is open.
    EXPECT_EQ(errorIdOf(asMovie([&] { list->browse(nullptr); })), 2041);
    service();
    EXPECT_TRUE(events.empty());
    service();
    EXPECT_EQ(events, Events({"select"}));
    ArrayObject* const files = list->get_fileList();
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->getLength(), 2u);
    for (uint32_t n = 0; n < 2; ++n) {
        auto* const file = dynamic_cast<FileReferenceObject*>(atomPtr<ScriptObject>(files->getUintProperty(n)));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->fileName(), n == 0 ? "a" : "b");
        EXPECT_EQ(file->filePath(), n == 0 ? "/d/a" : "/d/b");
        EXPECT_EQ(file->getFileFlags(), vello::FileReference::kPicked);
        EXPECT_TRUE(manager().isActive(file->fileReference()));
    }

    events.clear();
    dialog.append({DialogAnswer::Kind::Cancel, {}});
    EXPECT_EQ(asMovie([&] { list->browse(nullptr); }), nullptr);
    service();
    service();
    EXPECT_EQ(events, Events({"cancel"}));
    EXPECT_EQ(list->get_fileList()->getLength(), 0u);

    // Without a user action.
    player.pointer().m_userEvent = false;
    EXPECT_EQ(errorIdOf(asMovie([&] { list->browse(nullptr); })), 2176);
}

TEST_F(FileReferenceTest, FilterArraysBecomeTheDialogsFilters)
{
    player.pointer().m_userEvent = true;
    auto* const list = dynamic_cast<FileReferenceListObject*>(construct(pg::cid::FileReferenceList));
    const Atom number = core.doubleToAtom(5);
    const struct {
        const char* name;
        std::function<ArrayObject*()> filters;
        int32_t error;
        size_t shown;
    } rows[] = {
        {"a filter then a Number", [&] { return array({filter("Images", "*.png"), number}); }, 0, 1},
        {"a Number then a filter", [&] { return array({number, filter("Images", "*.png")}); }, 2097, 0},
        {"a macType on the second only",
         [&] { return array({filter("Images", "*.png"), filter("Text", "*.txt", "TEXT")}); }, 2097, 0},
        {"macTypes on all", [&] { return array({filter("Images", "*.png", "PNGf"), filter("Text", "*.txt", "TEXT")}); },
         0, 2},
        {"an empty extension first", [&] { return array({filter("Images", "")}); }, 2097, 0},
        {"an empty Array", [&] { return array({}); }, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dialog.append({DialogAnswer::Kind::Cancel, {}});
        ArrayObject* filters = nullptr;
        asMovie([&] { filters = row.filters(); });
        EXPECT_EQ(errorIdOf(asMovie([&] { list->browse(filters); })), row.error);
        if (row.error == 0) {
            EXPECT_EQ(dialog.lastFilters().size(), row.shown);
            if (row.shown == 2) {
                EXPECT_EQ(dialog.lastFilters()[1].macTypes, "TEXT");
            }
            service();
            service();
        }
    }
}

TEST_F(FileReferenceTest, ADownloadLandsInTheChosenFile)
{
    const std::string folder = directory();
    const std::string destination = folder + "/saved.bin";
    FileReferenceObject* const object = serverReference();
    ASSERT_NE(object, nullptr);
    vello::FileReference& reference = *object->fileReference();
    listen(object);

    dialog.append({DialogAnswer::Kind::Save, {destination}});
    int32_t result = 0;
    const std::string url = server.url("/bytes?size=3000");
    asServerMovie([&] { result = manager().download(&reference, url.c_str(), player, ""); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog.lastDefaultName(), "bytes");
    EXPECT_TRUE(pump([&] { return ended(); }));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "select");
    EXPECT_EQ(events[1], "open");
    EXPECT_EQ(events[2].rfind("progress", 0), 0u);
    EXPECT_EQ(events.back(), "complete");
    std::ifstream saved(destination, std::ios::binary);
    std::stringstream bytes;
    bytes << saved.rdbuf();
    EXPECT_EQ(bytes.str().size(), 3000u);
    EXPECT_EQ(reference.m_name, "saved.bin");

    // A 404 fails with the reference's URL.
    events.clear();
    dialog.append({DialogAnswer::Kind::Save, {folder + "/missing.bin"}});
    const std::string missing = server.url("/status/404");
    asServerMovie([&] { result = manager().download(&reference, missing.c_str(), player, "page.html"); });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(pump([&] { return ended(); }));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "ioError 2038 Error #2038: File I/O Error. URL: " + missing);

    // A cancelled dialog.
    events.clear();
    dialog.append({DialogAnswer::Kind::Cancel, {}});
    asServerMovie([&] { result = manager().download(&reference, url.c_str(), player, ""); });
    EXPECT_TRUE(pump([&] { return ended(); }));
    EXPECT_EQ(events, Events({"cancel"}));

    // What is refused before any dialog.
    const struct {
        const char* url;
        int32_t result;
    } refusals[] = {
        {"http://files.example/dir/", -3},
        {"http://files.example/dir/a%25b.txt?x=1", -4},
        {"ftp://files.example/a.bin", -2},
    };
    for (const auto& row : refusals) {
        const std::string text = row.url;
        asServerMovie([&] { result = manager().download(&reference, text.c_str(), player, ""); });
        EXPECT_EQ(result, row.result) << row.url;
        EXPECT_EQ(manager().activeBrowse(), nullptr) << row.url;
    }
    EXPECT_EQ(dialog.remaining(), 0u);
    std::remove(destination.c_str());
    rmdir(folder.c_str());
}

TEST_F(FileReferenceTest, ALoadReadsThePickedFileInChunks)
{
    const std::string folder = directory();
    FileReferenceObject* const object = serverReference();
    ASSERT_NE(object, nullptr);
    vello::FileReference& reference = *object->fileReference();
    listen(object);
    const struct {
        size_t size;
        Events events;
    } rows[] = {
        {0, {"open", "complete"}},
        {1000000, {"open", "progress 0", "progress 524288", "progress 1000000", "complete"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        const std::string path = folder + "/in.bin";
        std::string bytes(row.size, '\0');
        for (size_t at = 0; at < bytes.size(); ++at)
            bytes[at] = char(at * 7);
        std::ofstream(path, std::ios::binary) << bytes;
        dialog.append({DialogAnswer::Kind::Open, {path}});
        asServerMovie([&] { vello::browseFile(manager(), &reference, nullptr); });
        EXPECT_TRUE(pump([&] { return !events.empty(); }));
        EXPECT_EQ(events, Events({"select"}));
        events.clear();
        EXPECT_EQ(asServerMovie([&] { callMethod(pg::mid::FileReference_load, object); }), nullptr);
        Atom data = undefinedAtom;
        asServerMovie([&] { data = callMethod(pg::mid::FileReference_get_data, object); });
        EXPECT_EQ(data, nullObjectAtom);
        // A second load while the first runs.
        EXPECT_EQ(errorIdOf(asServerMovie([&] { callMethod(pg::mid::FileReference_load, object); })), 2174);
        EXPECT_TRUE(pump([&] { return ended(); }));
        EXPECT_EQ(events, row.events);
        asServerMovie([&] { data = callMethod(pg::mid::FileReference_get_data, object); });
        auto* const loaded = isObject(data) ? dynamic_cast<ByteArrayObject*>(atomPtr<ScriptObject>(data)) : nullptr;
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->get_length(), row.size);
        EXPECT_EQ(loaded->get_position(), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded->byteArray().buffer()), loaded->get_length()), bytes);
        EXPECT_EQ(reference.m_pendingOperation, 0);
        events.clear();
        std::remove(path.c_str());
    }
    // A file gone before its load fails it.
    dialog.append({DialogAnswer::Kind::Open, {folder + "/gone.bin"}});
    asServerMovie([&] { vello::browseFile(manager(), &reference, nullptr); });
    EXPECT_TRUE(pump([&] { return !events.empty(); }));
    events.clear();
    EXPECT_EQ(asServerMovie([&] { callMethod(pg::mid::FileReference_load, object); }), nullptr);
    EXPECT_TRUE(pump([&] { return ended(); }));
    EXPECT_EQ(events, Events({"ioError 2038 Error #2038: File I/O Error."}));
    // Without a picked file.
    reference.resetFileInfo();
    EXPECT_EQ(errorIdOf(asServerMovie([&] { callMethod(pg::mid::FileReference_load, object); })), 2037);
    EXPECT_EQ(reference.m_pendingOperation, 0);
    rmdir(folder.c_str());
}

TEST_F(FileReferenceTest, ASaveWritesTheChosenFile)
{
    const std::string folder = directory();
    const std::string destination = folder + "/out.bin";
    FileReferenceObject* const object = serverReference();
    ASSERT_NE(object, nullptr);
    listen(object);
    player.pointer().m_userEvent = true;
    auto readBack = [&] {
        std::ifstream saved(destination, std::ios::binary);
        std::stringstream bytes;
        bytes << saved.rdbuf();
        return bytes.str();
    };
    // A ByteArray at its end saves all its bytes; a Number its text.
    ByteArrayObject* array = nullptr;
    asServerMovie([&] {
        array = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
        array->writeUTFBytes(str("abc"));
    });
    const struct {
        Atom data;
        std::string saved;
    } rows[] = {
        {array->atom(), "abc"},
        {core.doubleToAtom(5), "5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.saved);
        events.clear();
        dialog.append({DialogAnswer::Kind::Save, {destination}});
        EXPECT_EQ(asServerMovie([&] {
                      callMethod(pg::mid::FileReference_save, object, {row.data, stringAtom(str("out.bin"))});
                  }),
                  nullptr);
        EXPECT_EQ(dialog.lastDefaultName(), "out.bin");
        EXPECT_TRUE(pump([&] { return ended(); }));
        EXPECT_EQ(events, Events({"select", "open", "progress " + std::to_string(row.saved.size()), "complete"}));
        EXPECT_EQ(readBack(), row.saved);
        EXPECT_EQ(object->fileReference()->m_pendingOperation, 0);
    }
    std::remove(destination.c_str());

    // A cancelled dialog writes nothing.
    events.clear();
    dialog.append({DialogAnswer::Kind::Cancel, {}});
    EXPECT_EQ(asServerMovie([&] { callMethod(pg::mid::FileReference_save, object, {array->atom(), nullObjectAtom}); }),
              nullptr);
    EXPECT_TRUE(pump([&] { return ended(); }));
    // The writer told to stop ends, and the frame after lets the object go.
    EXPECT_TRUE(pump([&] { return object->fileReference()->m_saveHold.value() == nullptr; }));
    EXPECT_EQ(events, Events({"cancel"}));
    EXPECT_NE(access(destination.c_str(), F_OK), 0);

    // The name test, and the busy claim free again after it.
    EXPECT_EQ(errorIdOf(asServerMovie([&] {
                  callMethod(pg::mid::FileReference_save, object, {array->atom(), stringAtom(str("a:b"))});
              })),
              2087);
    EXPECT_EQ(object->fileReference()->m_pendingOperation, 0);
    // Without a user action.
    player.pointer().m_userEvent = false;
    EXPECT_EQ(errorIdOf(asServerMovie([&] {
                  callMethod(pg::mid::FileReference_save, object, {array->atom(), nullObjectAtom});
              })),
              2176);
    rmdir(folder.c_str());
}

TEST_F(FileReferenceTest, TheNativesCheckInOrderAndFreeTheClaimOnTheirErrors)
{
    FileReferenceObject* const object = serverReference();
    ASSERT_NE(object, nullptr);
    vello::FileReference& reference = *object->fileReference();
    listen(object);
    player.pointer().m_userEvent = true;
    auto request = [&](const std::string& url) {
        return dynamic_cast<URLRequestObject*>(constructWith(pg::cid::URLRequest, "S", str(url.c_str())));
    };
    auto download = [&](URLRequestObject* made, const char* name) {
        return errorIdOf(asServerMovie([&] { object->download(made, name ? str(name) : nullptr); }));
    };
    const std::string url = server.url("/bytes?size=3000");

    // A name with a ':' is refused and leaves the reference free.
    EXPECT_EQ(download(request(url), "a:b"), 2087);
    EXPECT_EQ(reference.m_pendingOperation, 0);
    EXPECT_EQ(download(nullptr, nullptr), 2007);
    URLRequestObject* const posting = request(url);
    asMovie([&] {
        posting->set_data(static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray()->atom());
    });
    EXPECT_EQ(download(posting, nullptr), 2127);
    EXPECT_EQ(download(request("ftp://files.example/a.bin"), nullptr), 2039);
    EXPECT_EQ(reference.m_pendingOperation, 0);
    // A request without a URL: its error frees the claim too.
    EXPECT_EQ(download(dynamic_cast<URLRequestObject*>(construct(pg::cid::URLRequest)), nullptr), 2007);
    EXPECT_EQ(reference.m_pendingOperation, 0);

    // A second download while one runs: refused from SWF 10 on, handed on before.
    const std::string folder = directory();
    dialog.append({DialogAnswer::Kind::Save, {folder + "/one.bin"}});
    EXPECT_EQ(download(request(url), nullptr), 0);
    service();
    service();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "select");
    EXPECT_EQ(download(request(url), nullptr), 2174);
    player.version().setCurrentSwfVersion(9);
    dialog.append({DialogAnswer::Kind::Cancel, {}});
    EXPECT_EQ(download(request(url), nullptr), 0);
    EXPECT_NE(manager().activeBrowse(), nullptr);
    player.version().setCurrentSwfVersion(0);
    events.clear();
    EXPECT_TRUE(pump([&] { return ended(); }));
    EXPECT_EQ(events, Events({"cancel"}));
    asServerMovie([&] { object->cancel(); });
    EXPECT_EQ(reference.m_pendingOperation, 0);

    // The file properties need a path.
    reference.resetFileInfo();
    EXPECT_EQ(errorIdOf(asServerMovie([&] { object->get_size(); })), 2037);
    EXPECT_EQ(errorIdOf(asServerMovie([&] { object->get_type(); })), 2037);
    const std::string path = folder + "/a.b.c";
    std::ofstream(path, std::ios::binary) << "12345";
    reference.setPath(path);
    reference.setName("a.b.c");
    reference.m_fileFlags = vello::FileReference::kPicked;
    double size = 0;
    String* type = nullptr;
    ScriptObject* modified = nullptr;
    EXPECT_EQ(asServerMovie([&] {
                  size = object->get_size();
                  type = object->get_type();
                  modified = object->get_modificationDate();
              }),
              nullptr);
    EXPECT_EQ(size, 5.0);
    EXPECT_EQ(text(type), ".c");
    EXPECT_NE(modified, nullptr);
    std::remove(path.c_str());
    EXPECT_EQ(errorIdOf(asServerMovie([&] { object->get_size(); })), 3003);

    // The time values of Dates.
    const struct {
        double time;
        double value;
    } times[] = {{8.64e15 + 1, NAN}, {-8.64e15 - 1, NAN}, {8.64e15, 8.64e15}, {INFINITY, NAN}, {1.9, 1}, {-0.5, 0}};
    for (const auto& row : times) {
        const double value = fileDateTime(row.time);
        if (std::isnan(row.value))
            EXPECT_TRUE(std::isnan(value)) << row.time;
        else
            EXPECT_EQ(value, row.value) << row.time;
        EXPECT_FALSE(std::signbit(value) && value == 0) << row.time;
    }
    rmdir(folder.c_str());
}

// Every permission granted: a request that may use any method.
class AllPermissions final : public PlayerAvmCore::SecurityCallout {
public:
    String* applicationId() override { return nullptr; }
    String* publisherId(int32_t) override { return nullptr; }
    String* applicationDirectory() override { return nullptr; }
    ExceptionRecord* checkPermission(int32_t, Atom) override { return nullptr; }
};

// The echo server's answer: the request line and headers, then the body.
struct EchoedRequest {
    explicit EchoedRequest(const std::string& answer)
    {
        const size_t split = answer.find("\n\n");
        head = answer.substr(0, split);
        body = split == std::string::npos ? std::string() : answer.substr(split + 2);
    }
    std::string header(const std::string& name) const
    {
        const size_t at = head.find("\n" + name + ": ");
        if (at == std::string::npos)
            return "(none)";
        const size_t start = at + name.size() + 3;
        return head.substr(start, head.find('\n', start) - start);
    }
    std::string head;
    std::string body;
};

class FileReferenceUploadTest : public FileReferenceTest {
protected:
    FileReferenceUploadTest()
    {
        // The boundary is drawn from the millisecond timer: standing still, it is fixed.
        Gelmo::setTimerSource([]() -> uint64_t { return 5'000'000; });
        folder = directory();
        object = serverReference();
        listen(object);
        player.pointer().m_userEvent = true;
    }
    ~FileReferenceUploadTest() override
    {
        Gelmo::setTimerSource(nullptr);
        std::remove((folder + "/f.txt").c_str());
        rmdir(folder.c_str());
    }
    URLRequestObject* request(const std::string& path, const char* data = nullptr)
    {
        auto* const made = dynamic_cast<URLRequestObject*>(constructWith(pg::cid::URLRequest, "S",
                                                                         str(server.url(path).c_str())));
        if (data)
            asMovie([&] { made->set_data(stringAtom(str(data))); });
        asMovie([&] { made->setMethod(str("POST")); });
        return made;
    }
    // Picks a file of `bytes` named "f.txt".
    void pick(const std::string& bytes)
    {
        const std::string path = folder + "/f.txt";
        std::ofstream(path, std::ios::binary) << bytes;
        vello::FileReference& reference = *object->fileReference();
        reference.setPath(path);
        reference.setName("f.txt");
        reference.m_fileFlags = vello::FileReference::kPicked;
    }
    void upload(URLRequestObject* made, const char* field = "Filedata")
    {
        events.clear();
        answer.clear();
        EXPECT_EQ(asServerMovie([&] { object->upload(made, field ? str(field) : nullptr, false); }), nullptr);
    }
    bool finished()
    {
        return !events.empty()
               && (events.back() == "uploadCompleteData" || events.back() == "complete"
                   || events.back().rfind("ioError", 0) == 0 || events.back().rfind("securityError", 0) == 0);
    }
    // Serves for `milliseconds`, however the events go.
    void serveFor(int milliseconds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        pump([&] { return std::chrono::steady_clock::now() >= until; });
    }

    static constexpr const char* kBoundary = "----------Ij5KM7Ef1Ij5KM7cH2cH2Ij5Ef1Ef1";
    std::string folder;
    FileReferenceObject* object = nullptr;
    // The fixture's own collected member: the bases' roots cover theirs alone.
    Gelmo::GCRoot m_objectRoot{gc(), &object, sizeof object};
};

TEST_F(FileReferenceUploadTest, TheFormCarriesTheNameTheVariablesAndTheFile)
{
    const std::string b = kBoundary;
    const std::string filePart = "Content-Disposition: form-data; name=\"Filedata\"; filename=\"f.txt\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n";
    const std::string head = "--" + b + "\r\nContent-Disposition: form-data; name=\"Filename\"\r\n\r\nf.txt\r\n--";
    const std::string tail = "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"Upload\"\r\n\r\n"
                             "Submit Query\r\n--" + b + "--";
    const struct {
        const char* data;
        std::string file;
        std::string body;
    } rows[] = {
        // No variables: the "Filename", file and "Upload" parts alone.
        {nullptr, "abc", head + b + "\r\n" + filePart + "abc" + tail},
        // An empty value adds no part; the next one is decoded.
        {"a=&b=2%203", "xyz",
         head + b + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2 3\r\n--" + b + "\r\n" + filePart + "xyz"
             + tail},
        // An empty file: the head straight before the tail.
        {nullptr, "", head + b + "\r\n" + filePart + tail},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data ? row.data : "(no data)");
        pick(row.file);
        upload(request("/echo", row.data));
        ASSERT_TRUE(pump([&] { return finished(); }));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), "open");
        EXPECT_EQ(events.back(), "uploadCompleteData");
        EXPECT_NE(std::find(events.begin(), events.end(), "complete"), events.end());
        const EchoedRequest echoed(answer);
        EXPECT_EQ(echoed.head.substr(0, echoed.head.find('\n')), "POST /echo");
        EXPECT_EQ(echoed.body, row.body);
        EXPECT_EQ(echoed.header("Content-Type"), "multipart/form-data; boundary=" + b);
        EXPECT_EQ(echoed.header("Content-Length"), std::to_string(row.body.size()));
        EXPECT_EQ(echoed.header("x-vello-version"), "10,2,153,1");
        // Every delimiter line starts with twelve hyphens.
        for (size_t at = echoed.body.find("--" + b); at != std::string::npos; at = echoed.body.find("--" + b, at + 1))
            EXPECT_EQ(echoed.body.compare(at, 12, std::string(12, '-')), 0);
        EXPECT_EQ(object->fileReference()->m_pendingOperation, 0);
    }
}

TEST_F(FileReferenceUploadTest, TheAnswersStatusEndsTheUpload)
{
    pick("abc");
    const struct {
        std::string path;
        Events ending;
    } rows[] = {
        // The interim 100 is no end; the 201 after it is a success.
        {"/continue?ms=300", {"complete", "uploadCompleteData"}},
        {"/status/201", {"complete", "uploadCompleteData"}},
        {"/status/404",
         {"httpResponseStatus", "httpStatus 404", "uploadCompleteData",
          "ioError 2038 Error #2038: File I/O Error. URL: " + server.url("/status/404")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        upload(request(row.path));
        ASSERT_TRUE(pump([&] { return finished(); }));
        ASSERT_GE(events.size(), row.ending.size());
        EXPECT_EQ(events.front(), "open");
        EXPECT_EQ(Events(events.end() - std::ptrdiff_t(row.ending.size()), events.end()), row.ending);
        EXPECT_EQ(object->fileReference()->m_pendingOperation, 0);
    }
    EXPECT_EQ(answer, "status 404");

    // After a cancel nothing more arrives, and the reference is free.
    upload(request("/slow?ms=400"));
    ASSERT_TRUE(pump([&] { return !events.empty(); }));
    asServerMovie([&] { object->cancel(); });
    serveFor(700);
    for (const std::string& event : events)
        EXPECT_TRUE(event == "open" || event.rfind("progress", 0) == 0) << event;
    EXPECT_EQ(object->fileReference()->m_pendingOperation, 0);
    EXPECT_EQ(object->fileReference()->m_connection, nullptr);

    // A later upload reports its failure again.
    upload(request("/status/500"));
    ASSERT_TRUE(pump([&] { return finished(); }));
    EXPECT_EQ(events.back(), "ioError 2038 Error #2038: File I/O Error. URL: " + server.url("/status/500"));

    // A picked file gone before the send: "open", then the failure.
    std::remove((folder + "/f.txt").c_str());
    upload(request("/echo"));
    ASSERT_TRUE(pump([&] { return finished(); }));
    EXPECT_EQ(events, Events({"ioError 2038 Error #2038: File I/O Error. URL: " + server.url("/echo")}));
}

TEST_F(FileReferenceUploadTest, TheUnencodedUploadSendsTheBytesAlone)
{
    // The echo comes back as the answer's text: no zero bytes.
    std::string bytes(70000, '\0');
    for (size_t at = 0; at < bytes.size(); ++at)
        bytes[at] = char('a' + at * 13 % 26);
    pick(bytes);
    URLRequestObject* const made = request("/echo");
    events.clear();
    EXPECT_EQ(asServerMovie([&] { object->uploadUnencoded(made); }), nullptr);
    ASSERT_TRUE(pump([&] { return finished(); }));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "open");
    const EchoedRequest echoed(answer);
    EXPECT_EQ(echoed.body.size(), bytes.size());
    EXPECT_TRUE(echoed.body == bytes);
    EXPECT_EQ(echoed.header("Content-Length"), "70000");
    // No content type from the request: no Content-Type line at all.
    EXPECT_EQ(echoed.header("Content-Type"), "(none)");

    // The form around the same file is whole too.
    upload(request("/echo"));
    ASSERT_TRUE(pump([&] { return finished(); }));
    const EchoedRequest form(answer);
    EXPECT_NE(form.body.find(bytes), std::string::npos);
    EXPECT_EQ(form.header("Content-Length"), std::to_string(form.body.size()));
}

TEST_F(FileReferenceUploadTest, TheOlderEngineHearsTheEndByName)
{
    std::vector<std::string> broadcasts;
    player.testBroadcasts = &broadcasts;
    vello::ScriptObject* const older = player.newScriptObject();
    vello::FileReference& reference = *manager().createForAS2(older);
    const std::string path = folder + "/f.txt";
    std::ofstream(path, std::ios::binary) << "abc";
    reference.setPath(path);
    reference.setName("f.txt");
    reference.m_uploadFieldName = "Filedata";
    const struct {
        const char* path;
        Events ending;
        int status;
    } rows[] = {
        // The HTTP error carries its status.
        {"/status/404", {"onHTTPError 1"}, 404},
        {"/status/200", {"onComplete 0", "onUploadCompleteData 1"}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        broadcasts.clear();
        player.testBroadcastNumbers.clear();
        reference.m_url.setUrl(server.url(row.path).c_str(), vello::UrlResolution::kUtf8Mode, false);
        reference.holdScriptObject();
        reference.startUpload();
        manager().activate(&reference);
        const auto ended = [&] {
            return !broadcasts.empty() && broadcasts.back() != "onOpen 0" && broadcasts.back() != "onProgress 2";
        };
        ASSERT_TRUE(pump(ended));
        ASSERT_GE(broadcasts.size(), row.ending.size() + 1);
        EXPECT_EQ(broadcasts.front(), "onOpen 0");
        EXPECT_EQ(Events(broadcasts.end() - std::ptrdiff_t(row.ending.size()), broadcasts.end()), row.ending);
        if (row.status) {
            ASSERT_FALSE(player.testBroadcastNumbers.empty());
            EXPECT_EQ(player.testBroadcastNumbers.back(), row.status);
        }
    }
    player.testBroadcasts = nullptr;
}

TEST_F(FileReferenceUploadTest, TheUploadNativesCheckInOrder)
{
    vello::FileReference& reference = *object->fileReference();
    auto uploadError = [&](URLRequestObject* made, const char* field) {
        return errorIdOf(asServerMovie([&] { object->upload(made, field ? str(field) : nullptr, false); }));
    };
    auto unencodedError = [&](URLRequestObject* made) {
        return errorIdOf(asServerMovie([&] { object->uploadUnencoded(made); }));
    };
    // Requests of any method come from code that holds every permission.
    AllPermissions all;
    core.setSecurityCallout(&all);
    auto withMethod = [&](const char* method) {
        URLRequestObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = dynamic_cast<URLRequestObject*>(
                          constructWith(pg::cid::URLRequest, "S", str(server.url("/echo").c_str())));
                      made->setMethod(str(method));
                  }),
                  nullptr);
        return made;
    };
    URLRequestObject* const put = withMethod("PUT");
    URLRequestObject* const get = withMethod("get");
    core.setSecurityCallout(nullptr);

    EXPECT_EQ(uploadError(nullptr, "Filedata"), 2007);
    EXPECT_EQ(uploadError(request("/echo"), nullptr), 2007);
    EXPECT_EQ(uploadError(request("/echo"), ""), 2085);
    EXPECT_EQ(uploadError(put, "Filedata"), 2004);
    EXPECT_EQ(unencodedError(get), 2004);
    URLRequestObject* const posting = request("/echo");
    asMovie([&] {
        posting->set_data(static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray()->atom());
    });
    EXPECT_EQ(uploadError(posting, "Filedata"), 2127);
    // Nothing picked yet: refused, and the reference stays free.
    EXPECT_EQ(uploadError(request("/echo"), "Filedata"), 2037);
    EXPECT_EQ(reference.m_pendingOperation, 0);
    // A second upload while one runs.
    pick("abc");
    upload(request("/slow?ms=300"));
    EXPECT_EQ(uploadError(request("/echo"), "Filedata"), 2174);
    ASSERT_TRUE(pump([&] { return finished(); }));
    EXPECT_EQ(events.back(), "uploadCompleteData");
    EXPECT_EQ(answer, "late");
    // A URL other than HTTP is an "ioError" event, and the reference is free again.
    events.clear();
    URLRequestObject* const other = dynamic_cast<URLRequestObject*>(
        constructWith(pg::cid::URLRequest, "S", str("ftp://files.example/in")));
    EXPECT_EQ(uploadError(other, "Filedata"), 0);
    EXPECT_EQ(events, Events({"ioError 2039 Error #2039: Invalid remote URL protocol. The remote URL protocol must be "
                              "HTTP or HTTPS. URL: ftp://files.example/in"}));
    EXPECT_EQ(reference.m_pendingOperation, 0);
}

TEST_F(FileReferenceTest, CompiledMembers)
{
    FileReferenceObject* const object = newReference();
    vello::FileReference& reference = *object->fileReference();
    const struct {
        const char* name;
        const char* extension;
    } rows[] = {{"a", nullptr}, {"a.", ""}, {"a.b.c", "c"}};
    for (const auto& row : rows) {
        reference.setName(row.name);
        Atom extension = undefinedAtom;
        EXPECT_EQ(asMovie([&] { extension = callMethod(pg::mid::FileReference_get_extension, object); }), nullptr);
        EXPECT_EQ(isString(extension) ? text(atomPtr<String>(extension)) : std::string("(null)"),
                  row.extension ? row.extension : "(null)")
            << row.name;
    }
    // save(null) throws before the native is reached.
    ExceptionRecord* const thrown =
        asMovie([&] { callMethod(pg::mid::FileReference_save, object, {nullObjectAtom, nullObjectAtom}); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_TRUE(AvmCore::istype(thrown->atom(), toplevel->argumentErrorClass()->ivtable()->traits()));
    // The list's constructor builds a dispatcher with no files.
    auto* const list = dynamic_cast<FileReferenceListObject*>(construct(pg::cid::FileReferenceList));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->get_fileList(), nullptr);
}

} // namespace
} // namespace ovrik::test
