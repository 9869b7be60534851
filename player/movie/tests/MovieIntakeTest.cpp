// The movie intake and the tag loop, fed movies from the movie writer through the
// in-memory stream.

#include "testsupport/RecordingLoaderLink.h"
#include "testsupport/AppUrlStream.h"
#include "player/core/ContentSniff.h"
#include "player/core/CString.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"
#include "player/movie/SoundStream.h"
#include "player/movie/TagTable.h"

#include "testsupport/MovieFile.h"
#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;

// A security error the host raised into the script that started a load.
struct RaisedSecurityError {
    int32_t errorCode;
};

class RecordingHost : public IntakeHost {
public:
    void tagDispatched(ScriptThread&, int32_t code) override { trace.push_back(code); }
    void setMovieSize(int32_t width, int32_t height, int32_t mode) override
    {
        size = {width, height, mode};
    }
    void onFirstFrameShown() override { ++firstFrames; }
    void setUrlVariables(const std::string& query, int32_t, ScriptObject*, ovrik::ScriptObject*) override
    {
        queries.push_back(query);
    }
    // The older engine's handlers answer that they ran.
    bool runClipEventHandlers(ScriptThread&, uint32_t event) override
    {
        clipEvents.push_back(event);
        return true;
    }
    void mediaKindFound(ScriptPlayer&, int32_t kind) override { media.push_back("kind " + std::to_string(kind)); }
    void streamMp3AsMovie(ScriptPlayer&, const uint8_t*, int32_t length) override
    {
        media.push_back("stream " + std::to_string(length));
    }
    void loadMedia(ScriptPlayer&, int32_t code, const uint8_t*, int32_t length) override
    {
        media.push_back("load " + std::to_string(code) + " " + std::to_string(length));
    }
    bool localSandboxMismatch() override { return sandboxMismatch; }
    bool loaderInTrustedDomain() override { return trusted; }
    void reportSandboxViolation(int32_t code) override { violations.push_back(code); }
    void raiseSecurityError(int32_t id) override { throw RaisedSecurityError{id}; }
    // The URL an import asks for, answered as the player's filter answers it.
    bool importUrlAllowed(SecurityContext* requester, const char* url) override
    {
        importUrls.emplace_back(url);
        return IntakeHost::importUrlAllowed(requester, url);
    }

    std::vector<int32_t> trace;
    std::vector<int32_t> size;
    int firstFrames = 0;
    std::vector<std::string> queries;
    std::vector<uint32_t> clipEvents;
    std::vector<int32_t> violations;
    std::vector<std::string> media;
    std::vector<std::string> importUrls;
    bool sandboxMismatch = false;
    bool trusted = false;
};

using RecordingLoader = test::RecordingLoaderLink;

class CountingAccount : public ExternalMemoryAccount {
public:
    void addExternalMemory(size_t bytes) override { held += static_cast<int64_t>(bytes); }
    void removeExternalMemory(size_t bytes) override { held -= static_cast<int64_t>(bytes); }
    int64_t held = 0;
};

swfgen::Movie basicMovie(uint8_t version = 10)
{
    swfgen::Movie movie;
    movie.version = version;
    movie.timeline.add(swfgen::tags::fileAttributes(0x08));
    movie.timeline.add(swfgen::rawTag(9, {1, 2, 3}));
    movie.timeline.showFrame();
    movie.timeline.add(swfgen::rawTag(700, {7, 7}));
    movie.timeline.showFrame();
    return movie;
}

class MovieIntakeTest : public test::ProcessHeapTest {
protected:
    ScriptPlayer& root()
    {
        m_movie.host = &m_host;
        m_movie.rootMovie = true;
        m_movie.collectorAccount = &m_account;
        return m_movie;
    }
    void feed(const Bytes& bytes, int32_t chunk) { AppUrlStream(bytes).deliver(root(), chunk); }

    RecordingHost m_host;
    CountingAccount m_account;
    ScriptPlayer m_movie;
};

Bytes withDeclaredLength(Bytes bytes, uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        bytes[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    return bytes;
}

TEST_F(MovieIntakeTest, LoadStatesOfDefectiveHeaders)
{
    const Bytes good = basicMovie().build();
    Bytes lowerCase = good;
    lowerCase[0] = 'f';
    Bytes badSignature = good;
    badSignature[1] = 'X';
    Bytes versionZero = good;
    versionZero[3] = 0;
    Bytes tooNew = good;
    tooNew[3] = 200;
    swfgen::Movie corrupt = basicMovie();
    corrupt.compression = swfgen::Compression::Zlib;
    corrupt.malformation.corruptZlibAt = 3;
    Bytes eight(good.begin(), good.begin() + 8);
    struct Row {
        const char* name;
        Bytes bytes;
        int16_t state;
    };
    const Row rows[] = {
        {"good", good, 0},
        {"lower-case fws", lowerCase, -1},
        {"bad signature", badSignature, -1},
        {"version 0", versionZero, -1},
        {"above the host's version", tooNew, -1},
        {"declared 7", withDeclaredLength(good, 7), -1},
        {"declared 8, empty body", withDeclaredLength(eight, 8), 0},
        {"declared 0xFFFFFFFF", withDeclaredLength(good, 0xFFFFFFFFu), -2},
        {"just above the cap", withDeclaredLength(good, 4097), -2},
        {"corrupt zlib", corrupt.build(), -4},
        {"far above the data", withDeclaredLength(good, 4000), 0},
    };
    for (const Row& row : rows) {
        RecordingHost host;
        host.highestSwfVersion = 40;
        CountingAccount account;
        ScriptPlayer movie;
        movie.host = &host;
        movie.rootMovie = true;
        movie.collectorAccount = &account;
        movie.maxDeclaredLength = 4096;
        AppUrlStream(row.bytes).deliver(movie, 5);
        EXPECT_EQ(movie.loadState, row.state) << row.name;
        if (row.state == -1 || row.state == -2) {
            EXPECT_EQ(account.held, 0) << row.name << ": nothing allocated";
        }
        EXPECT_TRUE(movie.loaded) << row.name << ": the stream's end completes every load";
    }
}

TEST_F(MovieIntakeTest, ACorruptBodyIgnoresLaterPushes)
{
    swfgen::Movie movie = basicMovie();
    movie.compression = swfgen::Compression::Zlib;
    movie.malformation.corruptZlibAt = 2;
    const Bytes bytes = movie.build();
    root().streamData(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(m_movie.loadState, -4);
    const int32_t present = m_movie.scriptLen;
    m_movie.streamData(bytes.data() + 8, 16);
    EXPECT_EQ(m_movie.scriptLen, present);
    EXPECT_EQ(m_movie.loadState, -4);
}

struct TagRun {
    std::vector<int32_t> trace;
    int32_t framesLoaded = 0;
    int16_t loadState = 0;
    int32_t firstAbcPos = 0;
    Bytes body;
    int32_t startPos = 0;
};

TagRun runMovie(const Bytes& bytes, const std::function<int32_t()>& chunks)
{
    RecordingHost host;
    ScriptPlayer movie;
    movie.host = &host;
    movie.rootMovie = true;
    AppUrlStream(bytes).deliver(movie, chunks);
    while (movie.doTag() == 0) {
    }
    const uint8_t* data = movie.bodyBuffer() ? movie.bodyBuffer()->data : nullptr;
    Bytes body = data ? Bytes(data, data + movie.scriptLen) : Bytes();
    return {host.trace, movie.framesLoaded, movie.loadState, movie.firstAbcPos, body, movie.startPos};
}

swfgen::Movie everyTagMovie()
{
    swfgen::Movie movie = basicMovie(11);
    for (const TagTableRow* row = tagTableBegin(); row != tagTableEnd(); ++row) {
        // Ten bytes: the fixed fields of the longest definition header (DefineVideoStream).
        if (row->code != 0 && row->code != 69)
            movie.timeline.add(swfgen::rawTag(row->code, {uint8_t(row->code), 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
    movie.timeline.add(swfgen::rawTag(77, Bytes(70, 1)));
    movie.timeline.add(swfgen::rawTag(300, {}, true));
    movie.timeline.add(swfgen::rawTag(1, {}, true));
    return movie;
}

TEST_F(MovieIntakeTest, EveryChunkingGivesTheSameTagsAsTheFileReader)
{
    swfgen::Movie plain = everyTagMovie();
    swfgen::Movie packed = everyTagMovie();
    packed.compression = swfgen::Compression::Zlib;
    swfgen::Movie packedShort = everyTagMovie();
    packedShort.compression = swfgen::Compression::Zlib;
    const Bytes plainBytes = plain.build();
    // A compressed body that inflates past its declared length: the excess is dropped.
    Bytes shortBytes = packedShort.build();
    const uint32_t declared = swftest::u32(shortBytes, 4) - 1;
    shortBytes = withDeclaredLength(shortBytes, declared);

    for (const Bytes& bytes : {plainBytes, packed.build(), shortBytes}) {
        const TagRun whole = runMovie(bytes, [] { return 1 << 30; });
        std::vector<int32_t> expected;
        for (const auto& tag : swftest::readTags(whole.body, static_cast<size_t>(whole.startPos)))
            expected.push_back(tag.code);
        ASSERT_GT(expected.size(), 60u);
        EXPECT_EQ(whole.trace, expected);
        EXPECT_EQ(whole.framesLoaded, ScriptPlayer::kAllFramesLoaded);
        for (int32_t size = 1; size <= 64; ++size) {
            const TagRun chunked = runMovie(bytes, [size] { return size; });
            EXPECT_EQ(chunked.trace, whole.trace) << "chunk " << size;
            EXPECT_EQ(chunked.framesLoaded, whole.framesLoaded) << "chunk " << size;
            EXPECT_EQ(chunked.loadState, whole.loadState) << "chunk " << size;
            EXPECT_EQ(chunked.firstAbcPos, whole.firstAbcPos) << "chunk " << size;
        }
        std::mt19937 random(49);
        const TagRun randomRun = runMovie(bytes, [&] { return int32_t(random() % 200) + 1; });
        EXPECT_EQ(randomRun.trace, whole.trace);
    }
}

TEST_F(MovieIntakeTest, HeaderEffects)
{
    struct Row {
        uint8_t version;
        int32_t startLevel;
        int32_t level;
    };
    const Row rows[] = {{9, 1000, 661}, {10, 1000, 669}, {11, 1000, 671}, {11, 600, 600}, {8, 1000, 661}};
    for (const Row& row : rows) {
        RecordingHost host;
        host.apiLevel = row.startLevel;
        ScriptPlayer movie;
        movie.host = &host;
        movie.rootMovie = true;
        AppUrlStream(basicMovie(row.version).build()).deliver(movie, 3);
        EXPECT_EQ(host.apiLevel, row.level) << int(row.version);
        EXPECT_EQ(host.swf8Flag, row.version == 8);
        EXPECT_EQ(movie.caseSensitiveNames, row.version > 6);
    }

    swfgen::Movie movie = basicMovie();
    movie.frameRate = 0x1800;
    movie.malformation.trailingBytes = {9, 9, 9};
    const Bytes bytes = movie.build();
    feed(bytes, 7);
    EXPECT_EQ(m_movie.frameRate, 24.0);
    EXPECT_DOUBLE_EQ(m_movie.framePeriod, 1000.0 / 24);
    EXPECT_EQ(m_host.frameRateSetting, 240u);
    EXPECT_EQ(m_host.size, (std::vector<int32_t>{550, 400, 2}));
    EXPECT_EQ(m_movie.scriptLen, static_cast<int32_t>(bytes.size() - 3)) << "the excess is dropped";
    EXPECT_EQ(m_movie.numFrames, 2);
    EXPECT_EQ(m_host.firstFrames, 1);

    swfgen::Movie still = basicMovie();
    still.frameRate = 0;
    RecordingHost host;
    ScriptPlayer stillMovie;
    stillMovie.host = &host;
    AppUrlStream(still.build()).deliver(stillMovie, 100);
    EXPECT_EQ(stillMovie.framePeriod, 1.0);
}

TEST_F(MovieIntakeTest, FramesLoadedGrowAndTheBodyCountsAgainstTheCollector)
{
    const Bytes bytes = basicMovie().build();
    ScriptPlayer& movie = root();
    std::vector<int32_t> counts;
    for (size_t at = 0; at < bytes.size(); ++at) {
        movie.streamData(bytes.data() + at, 1);
        counts.push_back(movie.framesLoaded);
        if (at > 8) {
            EXPECT_EQ(m_account.held, static_cast<int64_t>(bytes.size()));
        }
    }
    EXPECT_NE(std::find(counts.begin(), counts.end(), 1), counts.end());
    EXPECT_NE(std::find(counts.begin(), counts.end(), 2), counts.end());
    EXPECT_EQ(counts.back(), ScriptPlayer::kAllFramesLoaded);
    movie.attachShared(nullptr, 0, 0);
    EXPECT_EQ(m_account.held, 0) << "given back with the buffer record";
}

TEST_F(MovieIntakeTest, EarlyChecksWaitForTheFirstBytesAndReadFileAttributes)
{
    const Bytes bytes = basicMovie().build();
    ScriptPlayer& movie = root();
    movie.streamData(bytes.data(), 30);
    EXPECT_FALSE(movie.earlyChecksDone);
    movie.streamData(bytes.data() + 30, static_cast<int32_t>(bytes.size() - 30));
    EXPECT_TRUE(movie.earlyChecksDone);
    EXPECT_TRUE(movie.actionScript3);

    swfgen::Movie tiny;
    tiny.frameSize = {0, 0, 0, 0};
    tiny.timeline.add(swfgen::tags::fileAttributes(0x08));
    const Bytes small = tiny.build();
    ASSERT_LT(small.size(), 35u);
    RecordingHost host;
    ScriptPlayer tinyMovie;
    tinyMovie.host = &host;
    // A root movie: the ActionScript 3 flag of a loaded movie without a loader counts not.
    tinyMovie.rootMovie = true;
    AppUrlStream(small).deliver(tinyMovie, 100);
    EXPECT_TRUE(tinyMovie.earlyChecksDone);
    EXPECT_TRUE(tinyMovie.actionScript3);
}

TEST_F(MovieIntakeTest, Avm1LoadingRefusals)
{
    struct Row {
        int32_t setting;
        bool trusted;
        bool flag;
        bool blocked;
    };
    const Row rows[] = {
        {0, false, false, false}, {0, false, true, true},  {1, false, false, true}, {1, true, false, false},
        {1, true, true, true},    {2, false, true, false}, {2, true, true, true},   {2, true, false, false},
    };
    swfgen::Movie avm1;
    avm1.timeline.showFrame();
    const Bytes bytes = avm1.build();
    for (const Row& row : rows) {
        for (bool throwing : {false, true}) {
            RecordingHost host;
            host.disableAvm1LoadingSetting = row.setting;
            host.disableAvm1LoadingFlag = row.flag;
            host.trusted = row.trusted;
            RecordingLoader loader;
            loader.throwOnRefusal = throwing;
            ScriptPlayer movie;
            movie.host = &host;
            movie.loaderObject = &loader;
            int32_t thrown = 0;
            try {
                movie.streamData(bytes.data(), static_cast<int32_t>(bytes.size()));
            } catch (const RaisedSecurityError& error) {
                thrown = error.errorCode;
            }
            const bool dispatched = !loader.events.empty() && loader.events[0] == "security 2111";
            EXPECT_EQ(thrown == 2111, row.blocked && throwing) << row.setting << row.trusted << row.flag;
            EXPECT_EQ(dispatched, row.blocked && !throwing) << row.setting << row.trusted << row.flag;
            EXPECT_EQ(movie.loaderObject == nullptr, row.blocked);
        }
    }

    m_host.sandboxMismatch = true;
    ScriptPlayer& movie = root();
    uint8_t refused = 0;
    movie.pushData(bytes.data(), static_cast<int32_t>(bytes.size()), &refused);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(m_host.violations, std::vector<int32_t>{2140});
}

TEST_F(MovieIntakeTest, Completions)
{
    const Bytes bytes = basicMovie().build();
    {
        // Accumulate mode 4: nothing reaches the movie before the end.
        RecordingHost host;
        RecordingLoader loader;
        ScriptPlayer movie;
        movie.host = &host;
        movie.loaderObject = &loader;
        movie.setAccumulateMode(4);
        movie.streamData(bytes.data(), 20);
        movie.streamData(bytes.data() + 20, static_cast<int32_t>(bytes.size() - 20));
        movie.streamComplete(true, 10);
        EXPECT_EQ(movie.scriptLen, 0);
        EXPECT_TRUE(loader.events.empty());
        movie.streamEnded(true);
        EXPECT_EQ(movie.scriptLen, static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(loader.events, std::vector<std::string>{"complete"});
    }
    struct Row {
        const char* name;
        Bytes bytes;
        bool success;
        bool opened;
        std::vector<std::string> events;
    };
    Bytes refusedHeader = bytes;
    refusedHeader[3] = 0;
    const Row rows[] = {
        {"refused header, success", refusedHeader, true, false, {"complete"}},
        {"failure after open", bytes, false, true, {"error 2036"}},
        {"failure before open", bytes, false, false, {"error 2035"}},
        {"unknown kind", Bytes{1, 2, 3, 4}, true, false, {"complete", "error 2124"}},
    };
    for (const Row& row : rows) {
        RecordingHost host;
        RecordingLoader loader;
        ScriptPlayer movie;
        movie.host = &host;
        movie.loaderObject = &loader;
        if (row.opened)
            movie.notifyOpen();
        movie.streamData(row.bytes.data(), static_cast<int32_t>(row.bytes.size()));
        movie.streamComplete(row.success, 10);
        EXPECT_EQ(loader.events, row.events) << row.name;
    }
}

ScriptPlayer* loadInto(ScriptPlayer& movie, RecordingHost& host, const swfgen::Movie& source)
{
    movie.host = &host;
    const Bytes bytes = source.build();
    movie.streamData(bytes.data(), static_cast<int32_t>(bytes.size()));
    return &movie;
}

TEST_F(MovieIntakeTest, TagLoop)
{
    // An invalid long length stops every later tag with -5.
    {
        swfgen::Movie source = basicMovie();
        swfgen::Tag bad = swfgen::rawTag(9, {}, true);
        bad.declaredLength = 0x80000000u;
        source.timeline.add(bad);
        RecordingHost host;
        ScriptPlayer movie;
        loadInto(movie, host, source);
        int32_t result = 0;
        while ((result = movie.doTag()) == 0) {
        }
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(host.invalidData);
        ScriptPlayer other;
        loadInto(other, host, basicMovie());
        EXPECT_EQ(other.doTag(), -5);
    }
    // ImportAssets runs in SWF 7 (its import is refused) and is skipped in SWF 8; End
    // answers 2 next.
    for (uint8_t version : {7, 8}) {
        RecordingHost host;
        swfgen::Movie source = basicMovie(version);
        source.timeline.add(swfgen::tags::importAssets("lib.swf", {{5, "a"}}));
        ScriptPlayer movie;
        loadInto(movie, host, source);
        int32_t result = 0;
        while ((result = movie.doTag()) == 0) {
        }
        EXPECT_EQ(result, 2);
        EXPECT_EQ(host.importUrls, version == 7 ? std::vector<std::string>{"lib.swf"} : std::vector<std::string>{});
        EXPECT_EQ(movie.waitedForLevel, -1) << "a refused import waits for nothing";
    }
    // A preloaded movie's main timeline runs no control tags; a sprite's timeline does.
    {
        swfgen::Movie source = basicMovie();
        source.timeline.add(swfgen::tags::frameLabel("here"));
        RecordingHost host;
        ScriptPlayer movie;
        movie.preloaded = true;
        loadInto(movie, host, source);
        movie.doTags(100);
        EXPECT_EQ(movie.curFrame, -1);
        EXPECT_EQ(movie.frameLabel, nullptr);
        ScriptThread sprite;
        sprite.player = &movie;
        sprite.attachShared(movie.bodyBuffer(), movie.startPos, -1);
        sprite.doTags(100);
        EXPECT_EQ(sprite.curFrame, 1);
        ASSERT_NE(sprite.frameLabel, nullptr);
        EXPECT_STREQ(sprite.frameLabel, "here");
    }
}

TEST_F(MovieIntakeTest, ClipEvents)
{
    ScriptPlayer& movie = root();
    movie.actionScript3 = true;
    EXPECT_FALSE(movie.triggerClipEvent(ScriptThread::kEventEnterFrame));
    EXPECT_TRUE(movie.triggerClipEvent(ScriptThread::kEventLoad));
    EXPECT_FALSE(movie.triggerClipEvent(ScriptThread::kEventLoad)) << "already fired in this frame";
    EXPECT_TRUE(movie.triggerClipEvent(ScriptThread::kEventData));
    movie.actionScript3 = false;
    EXPECT_TRUE(movie.triggerClipEvent(ScriptThread::kEventEnterFrame));
    EXPECT_TRUE(movie.triggerClipEvent(ScriptThread::kEventLoad)) << "enterFrame cleared the mask";
}

TEST_F(MovieIntakeTest, Signatures)
{
    struct Row {
        const char* bytes;
        bool (*test)(const uint8_t*, int32_t);
        bool expected;
    };
    const Row rows[] = {
        {"FWS", isSwfSignature, true},   {"cws", isSwfSignature, true},     {"FW", isSwfSignature, false},
        {"<?x", isScriptText, true},     {"<?", isScriptText, false},       {"GIF89a", isGifSignature, true},
        {"GIF87A", isGifSignature, false}, {"\x89PNG\r\n\x1a\n", isPngSignature, true},
        {"\x89PNG\r\n\x1a", isPngSignature, false},
    };
    for (const Row& row : rows) {
        const auto* data = reinterpret_cast<const uint8_t*>(row.bytes);
        EXPECT_EQ(row.test(data, static_cast<int32_t>(std::strlen(row.bytes))), row.expected) << row.bytes;
    }
}

TEST_F(MovieIntakeTest, SniffBufferGrowthAndKinds)
{
    const Bytes hundred(100, 'x');
    ScriptPlayer& movie = root();
    movie.appendSniffData(hundred.data(), 100);
    movie.appendSniffData(hundred.data(), 10);
    EXPECT_EQ(movie.sniffCapacity, 120);
    ScriptPlayer second;
    second.appendSniffData(hundred.data(), 100);
    second.appendSniffData(hundred.data(), 50);
    EXPECT_EQ(second.sniffCapacity, 150);

    for (int32_t expected : {1000, -1}) {
        ScriptPlayer other;
        other.expectedLength = expected;
        other.appendSniffData(hundred.data(), 10);
        EXPECT_EQ(other.sniffCapacity, expected == -1 ? 10 : 1000);
    }

    const Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0};
    for (int32_t version : {7, 8}) {
        ScriptPlayer other;
        other.loaderSwfVersion = version;
        other.streamData(png.data(), static_cast<int32_t>(png.size()));
        EXPECT_EQ(other.contentKind, version >= 8 ? ScriptPlayer::kKindPng : ScriptPlayer::kKindUnknown);
    }
    ScriptPlayer jpeg;
    const Bytes jpegBytes = {0xFF, 0xD8, 0xFF};
    jpeg.streamData(jpegBytes.data(), 3);
    EXPECT_EQ(jpeg.contentKind, ScriptPlayer::kKindJpeg);

    RecordingLoader loader;
    ScriptPlayer attachment;
    attachment.loaderObject = &loader;
    attachment.setResponseHeader("Content-Disposition", "ATTACHMENT; filename=a.swf");
    const Bytes bytes = basicMovie().build();
    attachment.streamData(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(attachment.loadState, -5);
    EXPECT_EQ(loader.events, std::vector<std::string>{"attachment"});
}

// MPEG-1 layer III, 128 kbit/s, 44100 Hz, no padding: 417-byte frames.
Bytes mp3Frames(int frames)
{
    Bytes bytes;
    for (int i = 0; i < frames; ++i) {
        Bytes frame(417, 0x11);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x00;
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

Bytes joined(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(MovieIntakeTest, Mp3ScanUnderTheNeverPushedLoadFlags)
{
    const Bytes lead = {'x', 0xFF, 0xFB, 0x90, 'y'};
    const Bytes notAHeader = {0, 0, 0, 0};
    const struct {
        const char* name;
        Bytes bytes;
        uint32_t flags;
        int32_t kind;
    } rows[] = {
        {"two frames, sound", mp3Frames(2), 0x1000, ScriptPlayer::kKindMp3Sound},
        {"two frames, streaming", mp3Frames(2), 0x1800, ScriptPlayer::kKindMp3Movie},
        {"two frames, header streaming alone", mp3Frames(2), 0x800, ScriptPlayer::kKindMp3Movie},
        {"two frames, other flags", mp3Frames(2), 0x08, ScriptPlayer::kKindUnknown},
        {"after a false start", joined(lead, mp3Frames(2)), 0x1000, ScriptPlayer::kKindMp3Sound},
        {"one frame ending the data", mp3Frames(1), 0x1000, ScriptPlayer::kKindMp3Sound},
        {"one frame and 3 bytes", joined(mp3Frames(1), {1, 2, 3}), 0x1000, ScriptPlayer::kKindUnknown},
        {"one frame and no second header", joined(mp3Frames(1), notAHeader), 0x1000, ScriptPlayer::kKindUnknown},
        {"a RIFF file", joined({'R', 'I', 'F', 'F'}, mp3Frames(2)), 0x1000, ScriptPlayer::kKindUnknown},
        {"a riff file", joined({'r', 'i', 'f', 'f'}, mp3Frames(2)), 0x1000, ScriptPlayer::kKindUnknown},
        {"a lone header", {0xFF, 0xFB, 0x90, 0x00}, 0x1000, ScriptPlayer::kKindUnknown},
        {"three bytes", {0xFF, 0xFB, 0x90}, 0x1000, ScriptPlayer::kKindUnknown},
    };
    for (const auto& row : rows) {
        RecordingHost host;
        ScriptPlayer movie;
        movie.host = &host;
        movie.loadFlags = row.flags;
        movie.streamData(row.bytes.data(), static_cast<int32_t>(row.bytes.size()));
        EXPECT_EQ(movie.contentKind, row.kind) << row.name;
    }
}

TEST_F(MovieIntakeTest, MediaKindsAfterTheSniff)
{
    // A streaming MP3 goes to the media loader as soon as it is recognised; the held
    // bytes are gone and later chunks go on to it as they come, held nowhere.
    const Bytes sound = mp3Frames(3);
    {
        RecordingHost host;
        ScriptPlayer movie;
        movie.host = &host;
        movie.loadFlags = 0x1800;
        AppUrlStream(sound).deliver(movie, 900);
        EXPECT_EQ(host.media, (std::vector<std::string>{"kind 8", "stream 900", "stream 351"}));
        EXPECT_EQ(movie.sniffLength, 0);
    }
    // Images and MP3 sounds are held across chunks and handed over whole when the stream
    // opens, with their media codes.
    const Bytes jpeg = joined({0xFF, 0xD8}, Bytes(300, 7));
    const Bytes png = joined({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, Bytes(300, 7));
    const Bytes gif = joined({'G', 'I', 'F', '8', '9', 'a'}, Bytes(300, 7));
    const struct {
        Bytes bytes;
        uint32_t flags;
        const char* found;
        const char* loaded;
    } rows[] = {
        {jpeg, 0, "kind 2", "load 1 302"},
        {png, 0, "kind 16", "load 2 308"},
        {gif, 0, "kind 32", "load 3 306"},
        {sound, 0x1000, "kind 4", "load 0 1251"},
    };
    for (const auto& row : rows) {
        RecordingHost host;
        ScriptPlayer movie;
        movie.host = &host;
        movie.loaderSwfVersion = 9;
        movie.loadFlags = row.flags;
        for (size_t at = 0; at < row.bytes.size(); at += 100) {
            const size_t n = std::min<size_t>(100, row.bytes.size() - at);
            movie.streamData(row.bytes.data() + at, static_cast<int32_t>(n));
        }
        movie.streamOpened();
        EXPECT_EQ(host.media, (std::vector<std::string>{row.found, row.loaded})) << row.found;
        EXPECT_EQ(movie.sniffBuffer, nullptr);
    }
}

TEST_F(MovieIntakeTest, CodeImportRefusal)
{
    struct Row {
        bool throwing;
        int32_t apiLevel;
        int32_t thrown;
        bool answer;
    };
    const Row rows[] = {{true, 667, 3015, false}, {true, 668, 3226, false}, {false, 667, 0, true}};
    for (const Row& row : rows) {
        RecordingHost host;
        host.apiLevel = row.apiLevel;
        RecordingLoader loader;
        loader.allowCodeImport = false;
        loader.throwOnRefusal = row.throwing;
        ScriptPlayer movie;
        movie.host = &host;
        movie.loaderObject = &loader;
        int32_t thrown = 0;
        bool answer = false;
        try {
            answer = movie.refuseCodeImport();
        } catch (const RaisedSecurityError& error) {
            thrown = error.errorCode;
        }
        EXPECT_EQ(thrown, row.thrown);
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(loader.events, row.throwing ? std::vector<std::string>{} : std::vector<std::string>{"security 3226"});
        EXPECT_EQ(movie.loaderObject, nullptr);
        const Bytes bytes = basicMovie().build();
        movie.streamData(bytes.data(), static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(movie.scriptLen, 0) << "a refused movie takes no more data";
    }
}

TEST_F(MovieIntakeTest, LoadedTextByByteOrderMark)
{
    struct Row {
        Bytes bytes;
        const char* text;
    };
    const Row rows[] = {
        {{0xEF, 0xBB, 0xBF, 'h', 'i'}, "hi"},
        {{0xFE, 0xFF, 0, 'h', 0, 'i'}, "hi"},
        {{0xFF, 0xFE, 'h', 0, 'i', 0}, "hi"},
        {{0xFF, 0xFE, 'h', 0, 'i'}, "hi"},
        {{'p', 'l', 'a', 'i', 'n'}, "plain"},
    };
    for (const Row& row : rows) {
        ScriptPlayer movie;
        movie.dataLoad = true;
        movie.pushData(row.bytes.data(), static_cast<int32_t>(row.bytes.size()), nullptr);
        char* text = movie.loadedText(false);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, row.text);
        freeCString(text);
    }
}

TEST_F(MovieIntakeTest, DataPathGrowthSteps)
{
    const struct {
        const char* name;
        bool streamingSound;
        uint32_t flags;
        int32_t expected;
        std::vector<int32_t> pushes;
        std::vector<int32_t> capacities;
    } rows[] = {
        {"plain data", false, 0, -1, {100, 100, 3000}, {2148, 2148, 5248}},
        {"under a streaming sound", true, 0, -1, {100, 5242780}, {131172, 5242880 + 131072}},
        {"a large buffer under a streaming sound", true, 0, -1, {5242881}, {5242881 + 1048576}},
        {"presized by the expected length", false, 0x800, 1000, {100, 1100, 1}, {1200, 1200, 3249}},
    };
    for (const auto& row : rows) {
        ScriptPlayer movie;
        movie.dataLoad = true;
        movie.loadFlags = row.flags;
        movie.expectedLength = row.expected;
        if (row.streamingSound)
            movie.getSoundStream();
        for (size_t i = 0; i < row.pushes.size(); ++i) {
            const Bytes bytes(static_cast<size_t>(row.pushes[i]), static_cast<uint8_t>(i + 1));
            movie.pushData(bytes.data(), row.pushes[i], nullptr);
            EXPECT_EQ(movie.bodyCapacity(), row.capacities[i]) << row.name << " push " << i;
        }
    }

    // The block the sound is decoding moves with the buffer, to the same offset.
    ScriptPlayer movie;
    movie.dataLoad = true;
    SoundStream& sound = *movie.getSoundStream();
    Bytes first(1000);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<uint8_t>(i);
    movie.pushData(first.data(), 1000, nullptr);
    sound.blockData = movie.buffer()->data + 300;
    sound.blockLength = 20;
    const Bytes more(200000, 9);
    movie.pushData(more.data(), static_cast<int32_t>(more.size()), nullptr);
    EXPECT_EQ(movie.bodyCapacity(), 201000 + 131072);
    EXPECT_EQ(sound.blockData, movie.buffer()->data + 300);
    EXPECT_EQ(Bytes(sound.blockData, sound.blockData + 20), Bytes(first.begin() + 300, first.begin() + 320));
}

TEST_F(MovieIntakeTest, ShapeParserStartsOutsideABoundedRange)
{
    const Bytes bytes(4, 0);
    MATRIX matrix;
    render::matrixIdentity(&matrix, render::MatrixForm::kFixed);
    matrix.tx = 40;
    matrix.ty = -20;
    for (int32_t length : {4, -1}) {
        RecordingHost host;
        ScriptPlayer movie;
        movie.host = &host;
        ShapeParser shape(&movie, nullptr, bytes.data(), 10, length, bytes.size(), matrix);
        EXPECT_EQ(host.invalidData, length >= 0) << length;
        EXPECT_EQ(shape.devicePoint.x, 40);
        EXPECT_EQ(shape.devicePoint.y, -20);
        EXPECT_EQ(shape.secondPoint.x, ShapeParser::kUnsetCoordinate);
        EXPECT_TRUE(shape.fillsInline());
        EXPECT_TRUE(shape.linesInline());
        EXPECT_EQ(shape.getByteGuarded(), 0);
        EXPECT_TRUE(shape.readPastEnd());
    }
}

} // namespace
} // namespace vello
