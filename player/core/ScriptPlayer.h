// A loaded movie: its main timeline and the intake that fills its body buffer.
//
// Bytes arrive through four virtual operations (streamData, streamOpened, pushData,
// streamComplete) from the stream that loads the movie. The intake tells what the bytes
// are, checks the 8-byte header, inflates a compressed body straight into one buffer of
// the declared length, counts the frames that are in, and makes the first frame appear.
// Failures go to the load state, never to the caller; a load state once set stays.
#pragma once

#include "player/core/ExternalMemory.h"
#include "player/core/IntakeStandIns.h"
#include "player/core/ScriptObjectHandle.h"
#include "player/core/ScriptThread.h"
#include "player/core/SwfInflater.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {

class ScriptPlayer : public ScriptThread {
public:
    // Load states.
    static constexpr int16_t kBadHeader = -1;
    static constexpr int16_t kNoMemory = -2;
    static constexpr int16_t kCorruptBody = -4;
    static constexpr int16_t kRefused = -5;

    // Content kinds.
    static constexpr int32_t kKindUnknown = 0;
    static constexpr int32_t kKindMovie = 1;
    static constexpr int32_t kKindJpeg = 2;
    static constexpr int32_t kKindMp3Sound = 4;
    static constexpr int32_t kKindMp3Movie = 8;
    static constexpr int32_t kKindPng = 16;
    static constexpr int32_t kKindGif = 32;

    // Load flags.
    static constexpr uint32_t kLoadRoot = 0x08;
    static constexpr uint32_t kLoadHeaderStreaming = 0x800;
    static constexpr uint32_t kLoadNeverPushed = 0x1800;

    static constexpr int32_t kAllFramesLoaded = 16000;
    // The largest declared length the intake allocates for; a larger movie is refused
    // with kNoMemory without allocating.
    static constexpr uint32_t kMaxDeclaredLength = 256u << 20;

    ScriptPlayer();
    ~ScriptPlayer() override;

    // --- The stream's calls ---
    virtual void streamData(const uint8_t* data, int32_t length);
    virtual void streamOpened();
    virtual void pushData(const uint8_t* data, int32_t length, uint8_t* refused);
    virtual void streamComplete(bool success, int32_t version);
    void streamEnded(bool success);
    virtual void setBytesTotal(int32_t count);
    void setAccumulateMode(int32_t mode) { accumulateMode = mode; }

    void parseHeader();
    void afterData();

    // --- Helpers shared with the loaders ---
    bool isAttachment() const;
    void setResponseHeader(const std::string& name, const std::string& value);
    void appendSniffData(const uint8_t* data, int32_t length);
    void reportProgress(int32_t count);
    void notifyOpen();
    bool refuseCodeImport();
    void parseQueryString(const std::string& url, int32_t swfVersion);
    // A new UTF-8 text (freeCString) of the data collected, or null.
    char* loadedText(bool asVariables) const;

    // The first-frame scan stand-in: walks the first frame and clears the pending flag at
    // ShowFrame, DebugID or EnableDebugger2.
    void scanDebuggerTags();
    bool isAvm1Context() const { return false; }

    // The movie's handle, made on first request with the movie's own reference.
    ScriptPlayerHandle* getHandle();

    bool isRootMovie() const { return rootMovie; }
    SParserBuffer* bodyBuffer() const { return buffer(); }
    int32_t bodyCapacity() const { return m_bodyCapacity; }

    // --- Set by the one that makes the movie ---
    IntakeHost* host = nullptr;
    LoaderObjectStandIn* loaderObject = nullptr;
    ExternalMemoryAccount* collectorAccount = nullptr;
    bool rootMovie = false;
    bool preloaded = false;
    bool dataLoad = false;  // an ActionScript 2 load target is defined
    std::string url;
    int32_t depth = 0;
    uint32_t maxDeclaredLength = kMaxDeclaredLength;

    // --- Intake state ---
    int32_t declaredLength = -1;
    int32_t headerCollected = 0;
    uint8_t headerBytes[8] = {};
    bool headerParsed = false;
    uint32_t fileAttributes = 0;
    bool earlyChecksDone = false;
    int32_t framesLoaded = -1;
    int32_t scanPos = 0;
    SRECT frameSize{};
    double frameRate = 0;
    double framePeriod = 0;
    int32_t swfVersion = 0;
    bool loadEventFired = false;
    bool caseSensitiveNames = false;
    int32_t accumulateMode = 0;
    uint8_t* accumulateBlock = nullptr;
    int32_t accumulateLength = 0;
    bool deferredCompletion = false;
    int32_t contentKind = kKindUnknown;
    uint8_t* sniffBuffer = nullptr;
    int32_t sniffLength = 0;
    int32_t sniffCapacity = 0;
    int32_t expectedLength = -1;
    int32_t totalBytesReceived = 0;
    uint32_t loadFlags = 0;
    std::unique_ptr<SwfInflater> inflater;
    bool actionScript3 = false;
    bool refusedMovie = false;
    bool loaded = false;
    bool opened = false;
    bool compressed = false;
    bool debuggerScanPending = true;
    std::string contentDisposition;
    // The version of the movie that started the load, for content without its own.
    int32_t loaderSwfVersion = 0;

private:
    void pushMovieData(const uint8_t* data, int32_t length, uint8_t* refused);
    void pushPlainData(const uint8_t* data, int32_t length);
    bool acceptHeader();
    void runEarlyChecks(uint8_t* refused);
    void countFrames();
    void sniffHeldBytes();
    void directDelivery(const uint8_t* data, int32_t length);
    void freeSniffBuffer();

    int32_t m_bodyCapacity = 0;
    bool m_firstFrameDisplayed = false;
    ScriptPlayerHandle* m_handle = nullptr;
};

} // namespace vello
