// The File's operations on a temporary folder: copy and move with their checks and the
// containment rule, listings and their children's flags, deletions and their errors, the
// browse dialogs that report instead of opening; then the same operations as background
// work on a manager of the test's own, whose completions the test delivers.
#include "api/filesystem/tests/FileApiTest.h"

#include "api/filesystem/FileBackgroundWork.h"

#include "storage/background/BackgroundWorkManager.h"
#include "testsupport/Eventually.h"

#include "vm/builtins/ArrayObject.h"

namespace ovrik::test {
namespace {

class FileOperationsTest : public FileApiTest {
protected:
    FileOperationsTest()
    {
        queue().setWake([](vello::NetworkASync&) {});
        // The listeners run as application content, which may start the next work.
        recordings.context = application;
    }
    ~FileOperationsTest() override
    {
        if (manager) {
            player.testBackgroundWork = nullptr;
            manager->shutdown();
            manager->waitForWorker();
        }
        queue().processMessages(1000);
        queue().reapClients(&player);
        held.clear();
    }

    vello::ASyncManager& queue() { return player.messageManager(); }
    // Background works go to a manager of the test's own from now on.
    void useBackgroundWork()
    {
        manager = new vello::BackgroundWorkManager(queue(), &player);
        manager->setIdleTimeoutMsForTesting(vello::BackgroundWorkManager::kNoIdleTimeout);
        manager->startThread();
        player.testBackgroundWork = manager;
    }
    // Delivers completions until `count` events came.
    bool until(size_t count)
    {
        return testsupport::eventually([&] {
            queue().processMessages(1000);
            return events.size() >= count;
        });
    }

    std::string path(const std::string& name) const { return (m_root / name).string(); }
    // Held for the test: a pass of the message queue reaps what nothing counts.
    FileObject* file(const std::string& name, uint32_t flags = 0, uint32_t redline = 0)
    {
        return held.emplace_back(fileAt(path(name), flags, redline)).value();
    }
    void writeFile(const std::string& name, const std::string& bytes = "x")
    {
        fs::create_directories(fs::path(path(name)).parent_path());
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string call(const std::function<void()>& body)
    {
        return run(true, [&] {
            body();
            return std::string("ok");
        });
    }
    // Logs "<label> <type>", with the error number of an "ioError" and the file names of
    // a "directoryListing".
    void listen(FileObject* target, const std::string& label = "")
    {
        for (const char* type : {"complete", "ioError", "directoryListing"}) {
            RecordingFunction* const listener = function(type);
            recordings.recordings[listener].action = [this, type, label](Atom event) {
                std::string line = (label.empty() ? "" : label + " ") + type;
                if (std::string(type) == "ioError")
                    line += " " + textOf(toplevel->getPublicProperty(event, str("errorID")));
                if (std::string(type) == "directoryListing") {
                    auto* const files = atomPtr<ArrayObject>(toplevel->getPublicProperty(event, str("files")));
                    line += " [" + std::to_string(files->getLength()) + "]";
                }
                events.push_back(line);
            };
            EXPECT_TRUE(add(target, type, listener));
        }
    }

    vello::BackgroundWorkManager* manager = nullptr;
    std::vector<std::string> events;
    std::vector<Gelmo::RCPtr<FileObject>> held;
};

TEST_F(FileOperationsTest, CopyRefusesTheSourceAndItsDirectoriesAndChecksTheDestinationFirst)
{
    writeFile("x/a", "source");
    FileObject* source = file("x/a");
    EXPECT_EQ(call([&] { source->copyTo(file("x/a"), false); }), "IOError 3014");
    EXPECT_EQ(call([&] { source->copyTo(file("x"), true); }), "IOError 3014");
    EXPECT_EQ(call([&] { source->moveTo(file("x"), true); }), "IOError 3014");
    // Below itself is the manager's to judge: a file holds no directory.
    const std::string below = call([&] { source->copyTo(file("x/a/b"), false); });
    EXPECT_TRUE(below.starts_with("IOError") && below != "IOError 3014") << below;
    // A directory into itself is refused there at once, and nothing is made.
    writeFile("x/d/f", "f");
    EXPECT_EQ(call([&] { file("x/d")->copyTo(file("x/d/sub"), false); }), "IOError 3000");
    EXPECT_FALSE(fs::exists(path("x/d/sub")));
    EXPECT_EQ(call([&] { file("x/d")->moveTo(file("x/d/sub"), true); }), "IOError 3000");

    EXPECT_EQ(call([&] { source->copyTo(nullptr, false); }), "ArgumentError 2007 destination");
    // The destination without a path fails before the source's own check.
    FileObject* pathless = newFile();
    EXPECT_EQ(call([&] { newFile()->copyTo(pathless, false); }), "IllegalOperationError 2037");
    permissions.asked.clear();
    EXPECT_EQ(call([&] { source->copyTo(pathless, false); }), "IllegalOperationError 2037");
    EXPECT_EQ(permissions.asked, "");

    EXPECT_EQ(call([&] { source->copyTo(file("y/copy"), false); }), "ok");
    EXPECT_TRUE(fs::is_regular_file(path("y/copy")));
    EXPECT_EQ(call([&] { source->copyTo(file("y/copy"), false); }), "IOError 3012") << "no overwrite";
    EXPECT_EQ(call([&] { source->moveTo(file("y/copy"), true); }), "ok");
    EXPECT_FALSE(fs::exists(path("x/a")));
}

TEST_F(FileOperationsTest, ListingsHoldTheFirstLevelWithTheDirectorysFlagsAndRedline)
{
    fs::create_directories(path("empty"));
    writeFile("full/one.txt");
    writeFile("full/sub/deep.txt");
    EXPECT_EQ(run(true, [&] { return std::to_string(file("empty")->getDirectoryListing()->getLength()); }), "0");
    EXPECT_EQ(run(true, [&] { return std::to_string(file("full/one.txt")->getDirectoryListing()->getLength()); }),
              "IOError 3007");
    EXPECT_EQ(run(true, [&] { return std::to_string(file("missing")->getDirectoryListing()->getLength()); }),
              "IOError 3003");

    FileObject* directory = file("full", 0x10, 7);
    std::vector<std::string> names;
    EXPECT_EQ(call([&] {
                  ArrayObject* listing = directory->getDirectoryListing();
                  for (uint32_t i = 0; i < listing->getLength(); ++i) {
                      auto* const child = atomPtr<FileObject>(listing->getUintProperty(i));
                      names.push_back(*child->filePath());
                      EXPECT_EQ(child->getFileFlags(), 0x1F);
                      EXPECT_EQ(child->getRedline(), 7u);
                  }
              }),
              "ok");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{path("full/one.txt"), path("full/sub")}));
}

TEST_F(FileOperationsTest, DeletionsReportWhatTheyCannotDo)
{
    writeFile("tree/leaf.txt");
    EXPECT_EQ(call([&] { file("tree")->deleteDirectory(false); }), "IOError 3010");
    EXPECT_EQ(call([&] { file("tree")->deleteFile(); }), "IOError 3006");
    EXPECT_EQ(call([&] { file("tree")->deleteDirectory(true); }), "ok");
    EXPECT_FALSE(fs::exists(path("tree")));
    EXPECT_EQ(call([&] { file("gone")->moveToTrash(); }), "IOError 3003");
    writeFile(".hidden");
    EXPECT_EQ(run(true, [&] { return std::to_string(file(".hidden")->_isHidden()); }), "1");
    EXPECT_EQ(run(true, [&] { return std::to_string(file("nowhere")->_isHidden()); }), "0");
    EXPECT_EQ(call([&] { file("made/deeper")->createDirectory(); }), "ok");
    EXPECT_TRUE(fs::is_directory(path("made/deeper")));
}

TEST_F(FileOperationsTest, TheBrowseMethodsReportOneIOErrorAndThrowNothing)
{
    FileObject* target = file("anything");
    listen(target);
    EXPECT_EQ(call([&] { target->browseForOpen(str("title"), nullptr); }), "ok");
    EXPECT_EQ(events, std::vector<std::string>{"ioError 3230"});
    events.clear();
    EXPECT_EQ(call([&] {
                  target->browseForOpenMultiple(str("t"), nullptr);
                  target->browseForSave(str("t"));
                  target->browseForDirectory(str("t"));
              }),
              "ok");
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(FileOperationsTest, AFileHasOneOperationOutstandingAndANewOneMayStartInsideItsComplete)
{
    useBackgroundWork();
    writeFile("one.txt");
    writeFile("two.txt");
    FileObject* first = file("one.txt");
    FileObject* second = file("two.txt");
    listen(first);
    EXPECT_EQ(call([&] { first->deleteFileAsync(); }), "ok");
    EXPECT_EQ(call([&] { first->deleteFileAsync(); }), "IllegalOperationError 2037");
    RecordingFunction* const again = function("again");
    recordings.recordings[again].action = [&](Atom) {
        EXPECT_EQ(first->m_pendingWork, nullptr);
        first->deleteFileAsync();
    };
    add(first, "complete", again);
    ASSERT_TRUE(until(2)) << testing::PrintToString(events);
    EXPECT_EQ(events, (std::vector<std::string>{"complete", "ioError 3003"}));
    EXPECT_FALSE(fs::exists(path("one.txt")));
    (void)second;
}

TEST_F(FileOperationsTest, TheOutcomesArriveAsEventsInTheOrderTheWorksWereStarted)
{
    useBackgroundWork();
    writeFile("a/b/file.txt");
    writeFile("plain.txt");
    writeFile("copied.txt");
    FileObject* mover = file("a/b");
    FileObject* lister = file("plain.txt");
    FileObject* missing = file("none");
    FileObject* folder = file("a/b");
    listen(mover, "move");
    listen(lister, "list");
    listen(missing, "missing");
    listen(folder, "folder");
    EXPECT_EQ(call([&] {
                  mover->moveToAsync(file("a"), false);
                  lister->getDirectoryListingAsync();
                  missing->deleteFileAsync();
                  folder->getDirectoryListingAsync();
              }),
              "ok");
    ASSERT_TRUE(until(4));
    EXPECT_EQ(events, (std::vector<std::string>{"move ioError 3014", "list directoryListing [0]", "missing ioError 3003",
                                                "folder directoryListing [1]"}));

    // A cancelled work dispatches nothing.
    events.clear();
    FileObject* copier = file("copied.txt");
    listen(copier, "copy");
    EXPECT_EQ(call([&] {
                  copier->copyToAsync(file("copy/of.txt"), false);
                  copier->_cancel();
                  missing->deleteFileAsync();
              }),
              "ok");
    ASSERT_TRUE(until(1));
    EXPECT_EQ(events, std::vector<std::string>{"missing ioError 3003"});
    EXPECT_EQ(call([&] { copier->copyToAsync(nullptr, false); }), "ArgumentError 2007 destination");
}

} // namespace
} // namespace ovrik::test
