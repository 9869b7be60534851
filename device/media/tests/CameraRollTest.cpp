// The camera roll over the media manager: the base manager's 2037 results and the one
// result per operation, browsing through a scripted album picker (cancel, a picked file's
// stream, a second browse refused, the window's cancel), the sandbox check, the argument
// checks, and saving into the album folder under the test's own home.
#include "device/media/tests/MediaTest.h"

#include "device/media/CameraRoll.h"
#include "device/media/MediaManager.h"

#include "api/display/BitmapDataObject.h"
#include "memory/GCRoot.h"
#include "memory/GCWeakRef.h"
#include "platform/Application.h"
#include "platform/MediaPickers.h"
#include "platform/NotificationCenter.h"
#include "platform/Png.h"
#include "render/software/Canvas.h"
#include "storage/background/BackgroundWorkManager.h"
#include "testsupport/CoreTestSupport.h"
#include "vm/builtins/ByteArray.h"

#include <filesystem>
#include <fstream>

namespace ovrik::test {
namespace {

namespace fs = std::filesystem;

// A canvas without pixels: it cannot be locked.
class NoPixelsCanvas final : public render::Canvas {
public:
    NoPixelsCanvas()
        : Canvas(nullptr, 2, 2, 8, 0)
    {
    }
    bool hasPixels() const override { return false; }
};

class CameraRollTest : public MediaTest {
protected:
    CameraRollTest()
    {
        saveAndSet("XDG_CONFIG_HOME", (m_root / "home" / ".config").string());
        player.testImagePicker = &picker;
        player.heapCanvases = true;
        manager = new vello::BackgroundWorkManager(queue(), &player);
        manager->setIdleTimeoutMsForTesting(vello::BackgroundWorkManager::kNoIdleTimeout);
        manager->startThread();
        player.testBackgroundWork = manager;
    }
    ~CameraRollTest() override
    {
        player.testBackgroundWork = nullptr;
        manager->shutdown();
        manager->waitForWorker();
        player.testImagePicker = nullptr;
        setSaveFreeMemoryForTesting(std::nullopt);
        imagePickerActive(true, false);
    }

    // A camera roll whose events are logged; the promise of each "select" is kept.
    CameraRollObject* roll()
    {
        CameraRollObject* const made = make<CameraRollObject>(pg::cid::CameraRoll);
        listen(made, {"select", "cancel", "error", "complete"});
        RecordingFunction* const listener = function("select promise");
        recordings.recordings[listener].action = [this](Atom event) {
            const Atom data = toplevel->getPublicProperty(event, str("data"));
            promises.push_back(isObject(data) ? dynamic_cast<MediaPromiseObject*>(atomPtr<ScriptObject>(data)) : nullptr);
            kept.push_back(promises.back());
        };
        EXPECT_TRUE(add(made, "select", listener));
        return made;
    }
    CameraRollClass* rollClass() { return static_cast<CameraRollClass*>(toplevel->getPlayerClass(pg::cid::CameraRoll)); }
    BitmapDataObject* bitmap(int width, int height, uint32_t colour)
    {
        auto* const made = dynamic_cast<BitmapDataObject*>(
            constructWith(pg::cid::BitmapData, "iibu", width, height, 0, colour));
        kept.push_back(made);
        return made;
    }
    fs::path album() const { return m_root / "home" / "Pictures" / "Tarmo"; }
    size_t albumFiles() const
    {
        std::error_code error;
        size_t count = 0;
        for (auto it = fs::directory_iterator(album(), error); !error && it != fs::directory_iterator(); ++it)
            ++count;
        return count;
    }
    std::string writeFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = (m_root / "tmp" / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Pumps a while and answers whether the log stayed `expected`.
    bool settlesAs(const std::vector<std::string>& expected)
    {
        for (int n = 0; n < 5; ++n)
            pump();
        return events == expected;
    }

    platform::ScriptedPicker picker;
    vello::BackgroundWorkManager* manager = nullptr;
    std::vector<MediaPromiseObject*> promises;
};

TEST_F(CameraRollTest, TheBaseManagerFailsEachOperationOnceWith2037)
{
    CameraRollObject* const owner = roll();
    MediaManager base(&player);
    EXPECT_FALSE(base.supportsAddBitmapData());
    EXPECT_FALSE(base.supportsBrowseForImage());
    MediaManagerOperation* const save = base.createOperation();
    save->owner = owner;
    save->completionCallback = onMediaCompletion;
    save->addBitmapData(nullptr);
    MediaManagerOperation* const browse = base.createOperation();
    browse->owner = owner;
    browse->selectionCallback = onMediaSelection;
    browse->browseForImage();
    // A second result, before or after the first was delivered, makes no second event.
    browse->postSelection(true, 0, "file:///x", "image", "x");
    EXPECT_TRUE(events.empty()) << "results arrive on a later tick";
    ASSERT_TRUE(until("error 2037"));
    save->postCompletion(0);
    EXPECT_TRUE(settlesAs({"error 2037", "error 2037"}));
    EXPECT_TRUE(promises.empty());
}

TEST_F(CameraRollTest, TheLinuxManagerSupportsBothOperations)
{
    EXPECT_TRUE(rollClass()->get_supportsAddBitmapData());
    EXPECT_TRUE(rollClass()->get_supportsBrowseForImage());
}

TEST_F(CameraRollTest, ACancelledPickGivesOneCancelOnALaterTick)
{
    CameraRollObject* const owner = roll();
    picker.append({platform::PickAnswer::Kind::Cancel, ""});
    EXPECT_EQ(call([&] { owner->browseForImage(); }), "ok");
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(until("cancel"));
    EXPECT_TRUE(settlesAs({"cancel"}));
    EXPECT_FALSE(imagePickerActive(false));
    // With no answer left, and in the window, a pick is cancelled too.
    EXPECT_EQ(call([&] { owner->browseForImage(); }), "ok");
    EXPECT_TRUE(settlesAs({"cancel", "cancel"}));
    platform::CancellingPicker window;
    player.testImagePicker = &window;
    EXPECT_EQ(call([&] { owner->browseForImage(); }), "ok");
    EXPECT_TRUE(settlesAs({"cancel", "cancel", "cancel"}));
}

TEST_F(CameraRollTest, APickGivesSelectWithAnImageStreamOfTheFile)
{
    CameraRollObject* const owner = roll();
    const std::string bytes = "\x89PNG not really a picture";
    picker.append({platform::PickAnswer::Kind::Image, writeFile("picked.png", bytes)});
    EXPECT_EQ(call([&] { owner->browseForImage(); }), "ok");
    ASSERT_TRUE(until("select"));
    ASSERT_EQ(promises.size(), 1u);
    MediaPromiseObject* const promise = promises[0];
    ASSERT_NE(promise, nullptr);
    EXPECT_EQ(textOf(promise->get_mediaType()), "image");
    EXPECT_EQ(promise->getURI(), nullptr);
    EXPECT_EQ(promise->get_relativePath(), nullptr);
    InputMediaStreamObject* const stream = promise->getMediaStreamObject();
    ASSERT_NE(stream, nullptr);
    listen(stream, {"complete"});
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    ASSERT_TRUE(until("complete"));
    std::string read;
    EXPECT_EQ(call([&] {
                  while (stream->get_bytesAvailable() > 0)
                      read.push_back(char(stream->readUnsignedByte()));
              }),
              "ok");
    EXPECT_EQ(read, bytes);
}

TEST_F(CameraRollTest, ASecondBrowseWhileOneIsOpenFailsWith2041AndTheFirstStillAnswers)
{
    CameraRollObject* const first = roll();
    CameraRollObject* const second = roll();
    picker.append({platform::PickAnswer::Kind::Image, writeFile("a.png", "a")});
    EXPECT_EQ(call([&] { first->browseForImage(); }), "ok");
    EXPECT_EQ(call([&] { second->browseForImage(); }), "ok");
    ASSERT_TRUE(until("select"));
    EXPECT_TRUE(settlesAs({"error 2041", "select"}));
}

TEST_F(CameraRollTest, ACameraRollTheScriptDroppedStillGetsItsResult)
{
    const Gelmo::GCRoot fixture(gc(), this, sizeof(*this));
    CameraRollObject* owner = roll();
    EXPECT_EQ(call([&] { owner->browseForImage(); }), "ok");
    Gelmo::GCWeakRef* const weak = gc()->weakRefFor(owner);
    std::erase(kept, Gelmo::RCPtr<ScriptObject>(owner));
    owner = nullptr;
    coretest::collectWithCleanStack(gc());
    EXPECT_NE(weak->get(), nullptr) << "the pending operation holds its owner";
    EXPECT_TRUE(until("cancel"));
}

TEST_F(CameraRollTest, OnlyApplicationContentMakesACameraRoll)
{
    ClassClosure* const cls = rollClass();
    auto* const local = new (gc()) PlayerCodeContext(
        libraryEnv, toplevel, contexts.make(vello::kSandboxLocalWithFile, 10, "local", movie->getHandle()));
    for (PlayerCodeContext* context : {movieContext, local}) {
        ExceptionRecord* const thrown =
            core.callInFrame(context, [&] { cls->createInstance(cls->ivtable(), cls->prototypePtr()); });
        ASSERT_NE(thrown, nullptr);
        EXPECT_EQ(textOf(toplevel->getPublicProperty(thrown->atom(), str("name"))) + " " +
                      std::to_string(errorIdOf(thrown)),
                  "SecurityError 3205");
    }
}

TEST_F(CameraRollTest, AddBitmapDataRefusesNullAndDisposedBitmaps)
{
    CameraRollObject* const owner = roll();
    BitmapDataObject* const disposed = bitmap(2, 2, 0xff0000);
    EXPECT_EQ(call([&] { disposed->dispose(); }), "ok");
    EXPECT_EQ(call([&] { owner->addBitmapData(nullptr); }), "TypeError 2007");
    EXPECT_EQ(call([&] { owner->addBitmapData(disposed); }), "ArgumentError 2015");
    EXPECT_TRUE(settlesAs({}));
}

TEST_F(CameraRollTest, ASaveCompletesAfterTheWriteAndTheAlbumHoldsThePixels)
{
    CameraRollObject* const owner = roll();
    BitmapDataObject* const picture = bitmap(3, 2, 0x336699);
    EXPECT_EQ(call([&] { owner->addBitmapData(picture); }), "ok");
    EXPECT_EQ(call([&] { owner->addBitmapData(picture); }), "ok");
    ASSERT_TRUE(testsupport::eventually([&] {
        pump();
        return events.size() == 2;
    }));
    EXPECT_TRUE(settlesAs({"complete", "complete"}));
    EXPECT_EQ(albumFiles(), 2u);
    const platform::Ref<platform::Image> saved = platform::readPng((album() / "IMG_0001.png").string());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width(), 3u);
    EXPECT_EQ(saved->height(), 2u);
    const uint8_t* const pixel = saved->row(1) + 4 * 2;
    EXPECT_EQ((std::vector<int>{pixel[2], pixel[1], pixel[0]}), (std::vector<int>{0x33, 0x66, 0x99}));
    EXPECT_TRUE(fs::exists(album() / "IMG_0002.png"));
}

TEST_F(CameraRollTest, FailedSavesEndInOneError)
{
    CameraRollObject* const owner = roll();
    BitmapDataObject* const picture = bitmap(2, 2, 0x112233);
    struct Case {
        const char* name;
        std::function<void()> start;
        const char* expected;
    };
    const Case cases[] = {
        {"a memory warning during the write",
         [&] {
             EXPECT_EQ(call([&] { owner->addBitmapData(picture); }), "ok");
             platform::NotificationCenter::defaultCenter().post(platform::kMemoryWarningNotification);
         },
         "error 3004"},
        {"a copy larger than the free memory",
         [&] {
             setSaveFreeMemoryForTesting(std::optional<uint64_t>(15));
             EXPECT_EQ(call([&] { owner->addBitmapData(picture); }), "ok");
             setSaveFreeMemoryForTesting(std::nullopt);
         },
         "error 3004"},
        {"an unlockable canvas",
         [&] {
             MediaManagerOperation* const operation = rollClass()->mediaManager().createOperation();
             operation->owner = owner;
             operation->completionCallback = onMediaCompletion;
             NoPixelsCanvas canvas;
             operation->addBitmapData(&canvas);
         },
         "error 2038"},
        {"an album that cannot be written",
         [&] {
             fs::remove_all(album());
             fs::create_directories(album().parent_path());
             std::ofstream(album().string()) << "a file in the album's place";
             ASSERT_TRUE(fs::is_regular_file(album()));
             EXPECT_EQ(call([&] { owner->addBitmapData(picture); }), "ok");
         },
         "error 2038"},
    };
    for (const Case& c : cases) {
        events.clear();
        c.start();
        EXPECT_TRUE(testsupport::eventually([&] {
            pump();
            return !events.empty();
        })) << c.name;
        EXPECT_TRUE(settlesAs({c.expected})) << c.name << ": " << (events.empty() ? "" : events.back());
    }
}

} // namespace
} // namespace ovrik::test
