// The media promise through the player's media events and its compiled members: script
// construction refused, the image and video promises' answers, open over the stream or a
// file (through an asynchronous FileStream), the stream's events forwarded with the
// promise as target until "close", errors through reportError, and `file`.
#include "device/media/tests/MediaTest.h"

#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/AotLateBound.h"

namespace ovrik::test {
namespace {

class MediaPromiseTest : public MediaTest {
protected:
    // The promise of the media event `dispatch` sends to a listener of "select".
    MediaPromiseObject* promiseOf(const std::function<void(EventDispatcherObject*)>& dispatch)
    {
        EventDispatcherObject* const source = dispatcher();
        kept.push_back(source);
        MediaPromiseObject* promise = nullptr;
        RecordingFunction* const listener = function("select");
        recordings.recordings[listener].action = [&](Atom event) {
            promise = dynamic_cast<MediaPromiseObject*>(objectOf(toplevel->getPublicProperty(event, str("data"))));
        };
        EXPECT_TRUE(add(source, "select", listener));
        EXPECT_EQ(call([&] { dispatch(source); }), "ok");
        kept.push_back(promise);
        return promise;
    }
    MediaPromiseObject* imagePromise(InputMediaStreamObject* stream)
    {
        return promiseOf([&](EventDispatcherObject* source) {
            source->dispatchMediaEventWithStream(str("select"), false, false, stream, "image");
        });
    }
    MediaPromiseObject* videoPromise(const char* uri, const char* path)
    {
        return promiseOf([&](EventDispatcherObject* source) {
            source->dispatchMediaEventWithURI(str("select"), false, false, uri, "video", path);
        });
    }
    static ScriptObject* objectOf(Atom value) { return isObject(value) ? atomPtr<ScriptObject>(value) : nullptr; }
    // The compiled member `id` of the promise, as application code calls it.
    Atom invoke(uint32_t id, MediaPromiseObject* promise, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(call([&] { result = callMethod(id, promise, args); }), "ok");
        return result;
    }
};

TEST_F(MediaPromiseTest, ScriptCannotMakeAPromise)
{
    ClassClosure* const cls = toplevel->getPlayerClass(pg::cid::MediaPromise);
    EXPECT_EQ(call([&] { toplevel->constructObject(cls, ""); }), "ArgumentError 2012");
}

TEST_F(MediaPromiseTest, AnImagePromiseAnswersItsStreamAndAVideoPromiseItsFile)
{
    InputMediaStreamObject* const stream = boundStream(3);
    MediaPromiseObject* const image = imagePromise(stream);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getURI(), nullptr);
    EXPECT_EQ(image->get_relativePath(), nullptr);
    EXPECT_EQ(textOf(image->get_mediaType()), "image");
    EXPECT_EQ(image->getMediaStreamObject(), stream);
    EXPECT_EQ(invoke(pg::mid::MediaPromise_get_file, image), nullObjectAtom);
    EXPECT_EQ(invoke(pg::mid::MediaPromise_get_isAsync, image), trueAtom);

    MediaPromiseObject* const video = videoPromise("file:///videos/clip.mp4", "clip.mp4");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(textOf(video->getURI()), "file:///videos/clip.mp4");
    EXPECT_EQ(textOf(video->get_relativePath()), "clip.mp4");
    EXPECT_EQ(textOf(video->get_mediaType()), "video");
    EXPECT_EQ(video->getMediaStreamObject(), nullptr);
    // A new File on every read.
    const Atom first = invoke(pg::mid::MediaPromise_get_file, video);
    const Atom second = invoke(pg::mid::MediaPromise_get_file, video);
    ASSERT_TRUE(isObject(first));
    EXPECT_NE(first, second);
    EXPECT_EQ(textOf(toplevel->getPublicProperty(first, str("url"))), "file:///videos/clip.mp4");
}

TEST_F(MediaPromiseTest, OpenWithAnEmptyURIUsesTheStreamAndWithoutEitherAnswersNull)
{
    InputMediaStreamObject* const stream = boundStream(3);
    MediaPromiseObject* const emptyUri = promiseOf([&](EventDispatcherObject* source) {
        source->dispatchMediaEventWithURI(str("select"), false, false, "", "image", nullptr);
    });
    EXPECT_EQ(invoke(pg::mid::MediaPromise_open, emptyUri), nullObjectAtom);
    EXPECT_EQ(emptyUri->m_slots._stream, nullptr);

    MediaPromiseObject* const image = imagePromise(stream);
    image->setURI(str(""));
    listen(image);
    EXPECT_EQ(invoke(pg::mid::MediaPromise_open, image), stream->atom()) << "an empty URI is none";
    ASSERT_TRUE(until("complete"));
    EXPECT_EQ(events, (std::vector<std::string>{"progress 3/3", "complete"}));
}

TEST_F(MediaPromiseTest, TheStreamsEventsAreForwardedWithThePromiseAsTargetUntilClose)
{
    control->held = true;
    InputMediaStreamObject* const stream = boundStream(10'000);
    MediaPromiseObject* const image = imagePromise(stream);
    listen(image);
    invoke(pg::mid::MediaPromise_open, image);
    invoke(pg::mid::MediaPromise_close, image);
    control->held = false;
    ASSERT_TRUE(until("close"));
    EXPECT_EQ(events, std::vector<std::string>{"close"});

    // Nothing is forwarded once the stream closed.
    EXPECT_EQ(call([&] { stream->dispatchSimpleEvent(str("complete"), false, false); }), "ok");
    EXPECT_EQ(call([&] { stream->dispatchProgressEvent(str("progress"), false, false, 1, 2); }), "ok");
    EXPECT_EQ(events, std::vector<std::string>{"close"});
}

TEST_F(MediaPromiseTest, TheStreamsErrorReachesThePromiseThroughReportError)
{
    control->fails = true;
    InputMediaStreamObject* const stream = boundStream(10);
    MediaPromiseObject* const image = imagePromise(stream);
    listen(image);
    invoke(pg::mid::MediaPromise_open, image);
    ASSERT_TRUE(until("ioError 2032"));
    EXPECT_EQ(events, std::vector<std::string>{"ioError 2032"});
}

TEST_F(MediaPromiseTest, OpenOnAVideoPromiseReadsTheFileThroughAFileStream)
{
    const fs::path file = m_root / "tmp" / "clip.mp4";
    std::ofstream(file, std::ios::binary) << "0123456789";
    const std::string uri = "file://" + file.string();
    MediaPromiseObject* const video = videoPromise(uri.c_str(), "clip.mp4");
    listen(video, {"complete", "ioError"});
    const Atom opened = invoke(pg::mid::MediaPromise_open, video);
    ASSERT_TRUE(toplevel->isInstanceOfPlayerClass(opened, pg::cid::FileStream));
    ASSERT_TRUE(until("complete"));
    EXPECT_EQ(core.toNumber(toplevel->getPublicProperty(opened, str("bytesAvailable"))), 10);
    invoke(pg::mid::MediaPromise_close, video);
}

TEST_F(MediaPromiseTest, TheFilePromiseInterfaceReachesThePromisesOwnOpen)
{
    InputMediaStreamObject* const stream = boundStream(2);
    MediaPromiseObject* const image = imagePromise(stream);
    ArgWord opened = 0;
    EXPECT_EQ(call([&] {
                  MethodEnv* const env = methodEnv(pg::mid::MediaPromise_open, image);
                  opened = aotCallInterface(env, image, pg::ifn::IFilePromise_open);
              }),
              "ok");
    EXPECT_EQ(pointerOfWord<ScriptObject>(opened), stream);
}

} // namespace
} // namespace ovrik::test
