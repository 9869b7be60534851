// A loaded movie: its main timeline and the intake that fills its body buffer.
//
// Bytes arrive through four virtual operations (streamData, streamOpened, pushData,
// streamComplete) from the stream that loads the movie. The intake tells what the bytes
// are, checks the 8-byte header, inflates a compressed body straight into one buffer of
// the declared length, counts the frames that are in, and makes the first frame appear.
// Failures go to the load state, never to the caller; a load state once set stays.
#pragma once

#include "player/bitmaps/BitmapMovie.h"
#include "player/movie/ClassBindingTables.h"
#include "player/core/ExternalMemory.h"
#include "player/core/HashTable.h"
#include "player/display/DisplayMovie.h"
#include "player/objects/ScriptAtom.h"
#include "player/movie/IntakeStandIns.h"
#include "player/movie/LoaderLink.h"
#include "player/movie/MovieClipLoader.h"
#include "player/movie/MovieStream.h"
#include "player/movie/Mp3StreamState.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/SwfInflater.h"

#include "memory/RCObject.h"
#include "memory/WriteBarrier.h"
#include "vm/core/HeapHashtable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovrik {
class AvmCore;
class CompatibilityFlags;
class PlayerCodeContext;
class PlayerToplevel;
class ScriptObject;
}

namespace vello {

class AudioConsumerThreadList;
class MovieHost;
class CollectorMemoryAccount;
class HttpHeaders;
class SecurityContext;
struct JpegDecoder;
struct SCharacter;
class SObject;

// The header facts, the security context and the queries the display list reads of a
// movie are its display side (`DisplayMovie`), over what the bitmap store asks of it.
class ScriptPlayer : public BehaviorListScriptThread, public DisplayMovie {
public:
    // Load states.
    static constexpr int16_t kBadHeader = -1;
    static constexpr int16_t kNoMemory = -2;
    static constexpr int16_t kCorruptBody = -4;
    static constexpr int16_t kRefused = -5;

    // Content kinds.
    static constexpr int32_t kKindUnknown = 0;
    static constexpr int32_t kKindMovie = 1;
    static constexpr int32_t kKindJpeg = kLoadedJpeg;
    static constexpr int32_t kKindMp3Sound = 4;
    static constexpr int32_t kKindMp3Movie = 8;
    static constexpr int32_t kKindPng = kLoadedPng;
    static constexpr int32_t kKindGif = kLoadedGif;

    // Load flags.
    static constexpr uint32_t kLoadRoot = 0x08;
    static constexpr uint32_t kLoadHeaderStreaming = 0x800;
    static constexpr uint32_t kLoadNeverPushed = 0x1800;

    static constexpr int32_t kAllFramesLoaded = 16000;
    // The largest declared length the intake allocates for; a larger movie is refused
    // with kNoMemory without allocating.
    static constexpr uint32_t kMaxDeclaredLength = 256u << 20;

    // The settings words' values at construction (their readers are outside the intake).
    static constexpr int32_t kFirstSettingsWord = 999;
    static constexpr int32_t kSecondSettingsWord = 4;
    // The depths the player keeps for its own movies; a loaded level has another.
    static constexpr int32_t kReservedDepthLow = 0x7efffffd;
    static constexpr int32_t kReservedDepthHigh = 0x7effffff;
    // Depths above this one belong to the player's internal movies.
    static constexpr int32_t kMaxClipDepth = 2130706428;
    // The policy-file list's code for a root movie's own URL.
    static constexpr int32_t kPolicyFileRootCode = 66;
    // Load flag of a movie that an ActionScript 3 loader did not start.
    static constexpr uint32_t kLoadNoLoaderCheck = 0x08;

    // A movie of `owner` (null: a movie alone, for tests of the intake).
    explicit ScriptPlayer(MovieHost* owner);
    ScriptPlayer()
        : ScriptPlayer(nullptr)
    {
    }
    ~ScriptPlayer() override;

    // Is-a queries answered by the loaders.
    virtual bool isNetStreamLoader() const { return false; }
    virtual bool isDebugInfoLoader() const { return false; }

    // --- The stream's calls ---

    // Held by whoever calls into the movie for its stream, around the calls. A movie whose
    // load ends it (a data load of the older engine, or one marked deleteOnCompletion),
    // or that is unloaded meanwhile (`destroyUnloaded`), deletes itself when the
    // outermost call closes, never under a caller still using it; an ended movie takes
    // no more of its stream's calls. streamData, streamComplete and streamEnded hold one
    // themselves, so a single call needs none. Movies that end themselves come from the
    // collector.
    class StreamCall {
    public:
        explicit StreamCall(ScriptPlayer& movie)
            : m_movie(movie)
        {
            ++m_movie.m_streamCalls;
        }
        ~StreamCall();
        StreamCall(const StreamCall&) = delete;
        StreamCall& operator=(const StreamCall&) = delete;
        // The load has ended the movie: it goes when the outermost call closes.
        bool ended() const { return m_movie.m_ended; }

    private:
        ScriptPlayer& m_movie;
    };

    // An unloaded movie goes: at once, or, while a call of its stream runs (a handler of
    // that call unloaded it), once the outermost call returns. No level, target or
    // stream of the player finds it from now on.
    void destroyUnloaded();

    // Answers the load state after the chunk: 0 while the movie takes data.
    virtual int32_t streamData(const uint8_t* data, int32_t length);
    virtual void streamOpened();
    virtual void pushData(const uint8_t* data, int32_t length, uint8_t* refused);
    virtual void streamComplete(bool success, int32_t version);
    void streamEnded(bool success);
    virtual void setBytesTotal(int32_t count);
    // A stream starts loading into the movie: the accumulated bytes are forgotten.
    void setAccumulateMode(int32_t mode);

    void parseHeader();
    void afterData();

    // --- Helpers shared with the loaders ---
    bool isAttachment() const;
    void setResponseHeader(const std::string& name, const std::string& value);
    // The response's header block replaces the one the movie had; its Content-Disposition
    // tells whether the movie came as an attachment.
    void setResponseHeaders(const HttpHeaders& headers);
    void appendSniffData(const uint8_t* data, int32_t length);
    void reportProgress(int32_t count);
    // The root object sits directly on the stage, bound to its script-3 object.
    bool isOnStage() const;
    void notifyOpen();
    bool refuseCodeImport();
    void parseQueryString(const std::string& url, int32_t swfVersion);
    // The timelines of `object` and of every node below it skip their next advance.
    static void markScriptObjects(SObject* object);
    // A new UTF-8 text (freeCString) of the data collected, or null.
    char* loadedText(bool asVariables) const;

    // Walks the first frame for a debugger tag (63 or EnableDebugger2) and decides the
    // player's undecided debugger state from it; stays pending over incomplete data.
    void scanDebuggerTags();
    // --- Debugger information (Loaders.cpp) ---
    // A movie of the older engine asks for the companion file of its URL, whose bytes a
    // DebugInfoLoader hands to the player's debugger; nothing for a script-3 movie, a
    // movie without URL, the settings manager's page or a built-in resource.
    void requestDebugInfo();
    // The companion file's URL: "movie.swf" becomes "movie.swd", any other path gets
    // ".swd" appended; the query follows.
    static std::string debugInfoUrl(const std::string& url);
    // The movie's ActionScript 3 content is to be ignored: a level is loaded, or the
    // movie is no root and was not loaded by an ActionScript 3 loader.
    bool isAvm1Context() const;
    // Bytes from the start of `data` up to and including the End tag; 0 when there is no
    // End tag or a header is malformed (the invalid-data flag is then raised).
    int32_t tagStreamLength(const uint8_t* data, int32_t length);
    // The stage size in pixels from the header's frame rectangle, for a level-0 movie
    // whose header is in.
    bool stagePixelSize(int32_t& width, int32_t& height) const;
    // SWF 8 or later, this movie or the one holding its root display object.
    bool usesSwf8() const;
    // The URL the movie's security and variables come from.
    const std::string& effectiveUrl() const { return redirected ? finalUrl : requestedUrl; }
    // The player-global pool of the player's virtual machine; null without one.
    void* playerglobalPool() const;
    // Makes the movie's class-binding tables once the virtual machine runs for it.
    void createObjectTables();
    // --- The movie's script environment (ScriptEnvironments.cpp) ---
    ovrik::PlayerToplevel* startAvm() override;
    // The ActionScript 3 parameters object (made on first use), or null for another movie.
    ovrik::ScriptObject* parametersObject();
    // URL-encoded variables into the movie's older-engine object (through its host) and
    // its parameters object, decoded with the given code-page choice.
    void setUrlVariables(const std::string& query, int32_t swfVersion, bool codePage);
    // A new code context in the movie's name; null without a virtual machine.
    ovrik::PlayerCodeContext* newCodeContext();
    // A script-3 movie of another security domain than its loader's runs its code in a
    // domain environment of its own; nothing without a virtual machine.
    void giveOwnDomainEnvironment();
    // --- Movie context (MovieContext.cpp) ---
    int32_t getSwfVersion() const override;
    // An array of at least max(n, 64) entries of 8 bytes; the contents are not kept when
    // it grows.
    void* scratchArray(int32_t n);
    // The movie's compatibility switches, made on first use for the level of its SWF
    // version; null without a player.
    ovrik::CompatibilityFlags* compatibilityFlags()
    {
        return compatibilityRecord ? compatibilityRecord : makeCompatibilityFlags();
    }
    ovrik::CompatibilityFlags* makeCompatibilityFlags();
    // The embedded font `name` in `style` (0-3, with the 0x40 mark kept), from the
    // DefineFont4 table with `font4`: the exact key; from SWF 9 with `substitute` the
    // other styles in fallback order; from SWF 9 the movies imported from; for a
    // script-3 movie its font classes "name regular|bold|italic|boldItalic".
    SCharacter* findFontByStyle(const char* name, int32_t style, bool font4, bool substitute);
    // Empties what a load built: the root object made by buildFrame leaves the display
    // list, an older movie's dictionary goes (a script-3 movie keeps it for its
    // classes), the inflater, the name tables and the JPEG tables go, and the timeline
    // is rewound.
    void resetContent();
    // The movie's own cutoff tables, made empty on first use.
    saffron::CSMTables* csmTables();
    // The text rendering settings as a new movie has them; the tables go.
    void resetTextSettings();
    // Keeps the DebugID tag's identifier; the player's debugger would hear of it, and
    // none listens in this system.
    void setDebugId(const uint8_t id[16]);
    // Empties what one load recorded beside the content: both identifiers are zeroed
    // and the movie is no longer loaded.
    void resetTables();

    // The stream that feeds the movie (the player's; the movie does not own it).
    void setUrlStream(MovieStream* stream) { m_urlStream = stream; }
    MovieStream* urlStream() const { return m_urlStream; }
    // The movie lets go of its stream, which stops delivering to it.
    void releaseUrlStream();
    // The stream lets go of the movie (it ended): the movie forgets it.
    void clearUrlStream() { m_urlStream = nullptr; }
    void setStreamPending() { m_streamPending = true; }
    void clearStreamPending() { m_streamPending = false; }
    bool streamPending() const { return m_streamPending; }

    // Empties the movie so that it can be unloaded or loaded again: the pending loads
    // into it are cancelled (unless `keepPendingRequests`), its root leaves the display
    // list, queued frame scripts copy their bytes before its data goes, the frame state
    // starts over, the timeline's older-engine object is emptied (it stays), its
    // attached sound objects and its characters go, and the intake's state and that of
    // a wrapped image or MP3 file return to their values at construction. A script-3
    // movie keeps its data and dictionary, which its classes still name.
    void clearMovie();
    // STAND-IN for the mark of a movie whose pending loads survive its reset: nothing in
    // the player sets it yet.
    bool keepPendingRequests = false;

    // --- Files as movies (MediaWrapper.cpp) ---
    // Wrapper kinds of a whole file; any other kind is an MP3 sound.
    static constexpr int32_t kWrapMp3 = 0;
    static constexpr int32_t kWrapJpeg = 1;
    static constexpr int32_t kWrapPng = 2;
    static constexpr int32_t kWrapGif = 3;
    // A whole image or MP3 file becomes a small movie of the player's own making, pushed
    // into this movie; then the load target's ID3 reader sees the file. An image whose
    // header cannot be read gives nothing.
    void wrapMediaFile(const uint8_t* data, int32_t length, int32_t kind);
    // One chunk of a streamed MP3: its complete frames become the next part of a movie
    // of 1,000 frames with one stream block each, pushed into this movie.
    void streamMp3Data(const uint8_t* data, int32_t length);
    // The SWF version the wrappers write for: the loading movie's, else this movie's.
    int32_t wrapperLoaderVersion() const;
    // The object whose ID3 reader sees the file: an object load target, else the Sound a
    // sound loader's movie loads for.
    ScriptObject* id3Target() const;

    // The movie's handle, made on first request with the movie's own reference.
    ScriptPlayerHandle* getHandle();
    // The movie's handle (made now when there is none: holders keep the one they have)
    // marked as being of `kind`.
    ScriptPlayerHandle* setHandleKind(ScriptPlayerHandle::Kind kind);

    bool isRootMovie() const;
    SParserBuffer* bodyBuffer() const override { return buffer(); }
    int32_t bodyCapacity() const { return m_bodyCapacity; }

    // --- Set by the one that makes the movie ---
    // What the intake asks of the player: the owning player's host from construction.
    IntakeHost* host = nullptr;
    // The ActionScript 3 Loader the movie reports to; null once it may report no more.
    LoaderLink* loaderObject = nullptr;
    ExternalMemoryAccount* collectorAccount = nullptr;
    bool rootMovie = false;
    bool preloaded = false;
    bool dataLoad = false;  // an ActionScript 2 load target is defined
    // A data load of the older engine: `dataLoad`, or a load target that is not undefined.
    bool hasLoadTarget() const { return dataLoad || !loadTarget.isUndefined(); }
    std::string url;
    uint32_t maxDeclaredLength = kMaxDeclaredLength;

    // --- Intake state ---
    int32_t declaredLength = -1;
    int32_t headerCollected = 0;
    uint8_t headerBytes[8] = {};
    bool headerParsed = false;
    uint32_t fileAttributes = 0;
    bool earlyChecksDone = false;
    int32_t scanPos = 0;
    double frameRate = 0;
    double framePeriod = 0;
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
    bool refusedMovie = false;
    bool loaded = false;
    // The frame advance sent this load's "onLoadInit".
    bool loadInitSent = false;
    bool opened = false;
    bool compressed = false;
    bool debuggerScanPending = true;
    std::string contentDisposition;
    // The version of the movie that started the load, for content without its own.
    int32_t loaderSwfVersion = 0;
    // A script-3 Loader's load: the URL of the loading content, the load mode (0 a URL
    // load, 1 with a security domain, 2 from bytes), and whether a newer load of the same
    // Loader replaced it.
    std::string loaderUrl;
    int32_t loadMode = 0;
    bool superseded = false;

    // --- Further movie state ---
    // The URL records of the stream's load: the URL asked for now, the URL first asked
    // for, the final URL of the response (the effective one while `redirected`) and the
    // base URL that relative URLs of the movie resolve against (empty for the root
    // movie's own URL).
    std::string requestedUrl;
    std::string firstUrl;
    std::string finalUrl;
    std::string baseUrl;
    bool redirected = false;
    // A URL stream made the movie for its load, and the stream's client id.
    bool loadedByStream = false;
    int32_t streamClientId = 0;
    // The rule set of the policy decision the movie's load waits for (0: none), and
    // whether its stream ended meanwhile.
    int32_t decisionWaitMode = 0;
    bool endedWhileWaiting = false;
    // The older engine's loader record, taken over from the stream when the load
    // completed; it sends the loader's later events.
    std::unique_ptr<MovieClipLoader> movieClipLoader;
    int32_t firstSettingsWord = kFirstSettingsWord;
    int32_t secondSettingsWord = kSecondSettingsWord;
    // Made by compatibilityFlags on first use.
    ovrik::CompatibilityFlags* compatibilityRecord = nullptr;
    void* pendingSecurityAttribute = nullptr;
    bool pendingSecurityFlag = false;
    // The script engine's application domain of the movie.
    void* domainEnvironment = nullptr;
    // The movie's shared JPEG tables decoder (owned), opened by the first JPEGTables tag.
    JpegDecoder* jpegTables = nullptr;
    int32_t waitedForLevel = -1;
    const uint8_t* importTagData = nullptr;
    int32_t importTagPos = 0;
    int32_t importTagLength = 0;
    bool waitingForImportDecision = false;
    bool held = false;
    int32_t securitySource = 0;
    // The next movie in the player's movie list.
    ScriptPlayer* nextMovie = nullptr;
    bool deleteOnCompletion = false;
    bool policyFileMode = false;
    // A heap block the player's statistics fill; the movie frees it.
    void* statisticsBlock = nullptr;
    bool debugInfoMode = false;
    CountedPtr<ScriptPlayerHandle> debugInfoMovie;
    // When the debugger information was asked for (milliseconds of the platform clock).
    uint32_t debugInfoRequestTime = 0;
    uint8_t debugId[16] = {};
    uint8_t secondId[16] = {};
    bool soundSuppressed = false;
    // The ActionScript 2 target of a data load (undefined for a movie).
    ScriptAtom loadTarget;
    ScriptObjectHandle* loadListener = nullptr;
    // The streamed MP3 being wrapped (MediaWrapper.cpp); null until its first chunk.
    std::unique_ptr<Mp3StreamState> mp3Stream;
    int32_t incompleteDataTime = 0;
    bool copyMode = true;
    // The response headers of the stream, "name: value" lines; none until a stream has some.
    std::optional<std::string> responseHeaders;
    // The length of the request body the stream sent.
    int32_t requestBodyLength = 0;
    // Owned; see scratchArray.
    void* scratchBlock = nullptr;
    int32_t scratchCapacity = 0;
    void* actionScript3Parameters = nullptr;
    Gelmo::WriteBarrierRC<ClassBindingTables> classBindings;
    void* registration = nullptr;
    // The stream option an ActionScript 3 movie hands to the loads of its imports.
    int32_t streamOption = 0;
    // The live audio source whose sound the movie plays back (a microphone's loopback),
    // or null.
    AudioConsumerThreadList* attachedAudioSource = nullptr;
    // The movie's URL is not shown whole to code that may not reach the movie: its
    // clips' "_url" gives such code the site root only.
    bool urlInaccessible = false;

    // --- The character dictionary (CharacterDictionary.cpp) ---
    static constexpr int32_t kCharacterBuckets = 128;

    SCharacter* findCharacter(uint16_t id) const override;
    SCharacter* createCharacter(uint16_t id) override;
    DisplayTimeline* movieTimeline() override { return this; }
    // The record exported under `name` by this movie, the movies it imported from (SWF 6
    // on) or its alternative movie; null when none does.
    SCharacter* findExportedCharacter(const char* name);
    static bool isCharacterOnDisplay(const SObject* displayObject, const SCharacter* character);
    // Asks whether this movie may import from `exporter`, then binds the imports.
    void resolveImports(ScriptPlayer* exporter);
    // Whether another movie may import from this one now: it is loaded, not refused,
    // and waits for no exports itself.
    bool isReadyForImport();
    // While the movie waits for its imports, the work the player's four lists take for
    // its main timeline waits in the timeline's own lists; letting go ends that.
    void holdActionsForImport();
    void letGoOfHeldActions();
    // The answer to an import decision that resolveImports asked for.
    void importDecided(ScriptPlayer* exporter, bool allowed);
    void bindImports(ScriptPlayer* exporter, bool allowed);
    // Gives `name` (a heap string the export table takes) to the record.
    void bindExportName(SCharacter* character, char* name);
    void destroyCharacters();

    SCharacter* characters[kCharacterBuckets] = {};
    // Records FreeCharacter kept because they were still shown.
    SCharacter* retiredCharacters = nullptr;
    VarHashTable exports{16, VarHashTable::kCaseSensitive | VarHashTable::kOwnsKeys};
    // The movies this one imported from (key and value the movie); each lists this one
    // among its importers, so that neither outlives the other's knowledge of it.
    HashTable importSources{8};
    // Records `exporter` among this movie's import sources, and this movie among its
    // importers.
    void addImportSource(ScriptPlayer* exporter);
    // This movie's records go (`only`, or every one when null): the forwarding records
    // of its importers that lead to them are cleared, and with every record the
    // importers forget this movie as a source.
    void dropImporters(const SCharacter* only);
    // Fonts by one style character (32 + style) and name, and DefineFont4 fonts by one
    // character (0x20 | bold and italic) and name; the first font under a key keeps it.
    VarHashTable fonts{16, VarHashTable::kCaseSensitive | VarHashTable::kOwnsKeys};
    VarHashTable font4Fonts{16, VarHashTable::kCaseSensitive | VarHashTable::kOwnsKeys};

    // ---- What the bitmap store asks of the movie of its bitmaps (BitmapMovie; the body
    // buffer is bodyBuffer above).
    BitmapHost* bitmapHost() const override;
    JpegDecoder* sharedJpegTables() const override { return jpegTables; }
    int32_t loadedContentKind() const override { return contentKind; }

protected:
    // --- What the loaders share (Loaders.cpp) ---
    // Appends the bytes to the collection block at `scriptLen`. A block without room
    // grows to `scriptLen` + n + 2049 bytes (a new owned buffer record, reported to the
    // collector); when it cannot, the load state becomes kNoMemory and nothing is added.
    bool collect(const uint8_t* data, int32_t length);
    // The collected bytes go: an empty buffer record, no capacity, no length.
    void dropCollected();
    // The load is over: the movie is freed once the outermost call of its stream returns.
    void endLoad() { m_ended = true; }
    bool loadEnded() const { return m_ended; }

private:
    // The intake's part of clearMovie, which the destructor runs alone: a dying movie
    // touches no collected object.
    void clearIntake();
    // The root object made for the movie leaves the display list; the timeline forgets it.
    void removeRootFromDisplay();
    // The character dictionary, the exported characters and the font tables go.
    void removeDictionary();
    void pushMovieData(const uint8_t* data, int32_t length, uint8_t* refused);
    void pushPlainData(const uint8_t* data, int32_t length);
    bool acceptHeader();
    void runEarlyChecks(uint8_t* refused);
    void countFrames();
    void sniffHeldBytes();
    void directDelivery(const uint8_t* data, int32_t length);
    void freeSniffBuffer();
    void completeDataLoad(bool success, int32_t version);
    // The decision callout of this movie's context refuses its load by the loading
    // content (the two untrusted local sandboxes, for one, cannot load each other).
    bool calloutRefusesLoad() const;
    // Tells the load listener's object that the movie is in ("onLoad").
    void callLoadListener();
    SCharacter* findExported(const char* name, std::vector<const ScriptPlayer*>& visited);
    SCharacter* findFont(const char* name, int32_t style, bool font4, bool substitute,
                         std::vector<const ScriptPlayer*>& visited);
    // The work this movie held while it waited for its import, handed to the player's
    // lists (whether or not the import was allowed).
    void returnHeldActions();
    void bindImportEntries(ScriptPlayer* exporter);
    void bindImportEntry(ScriptPlayer* exporter, uint16_t id, const char* name);
    // Queues the actions of this movie's DoInitAction tags on the player's init list, for
    // `importer`.
    void queueInitActionsFor(ScriptPlayer* importer);
    // Clears this movie's forwarding records into `exporter`'s records (`only`, or every
    // one when null): a lookup through them finds nothing.
    void clearForwardsInto(const ScriptPlayer* exporter, const SCharacter* only);
    // Forgets every import source, leaving their lists of importers.
    void forgetImportSources();

    // A data load aimed at the level `level` that has no movie: an empty movie made at
    // that level around a placeholder root object, or null.
    ScriptThread* placeholderLevel(int32_t level);

    int32_t m_bodyCapacity = 0;
    // The movies that hold forwarding records into this one's (those whose import
    // sources name it).
    std::vector<ScriptPlayer*> m_importers;
    // Stream calls open on the stack, and whether the load has ended the movie.
    int32_t m_streamCalls = 0;
    bool m_ended = false;
    bool m_firstFrameDisplayed = false;
    CountedPtr<ScriptPlayerHandle> m_handle;
    MovieStream* m_urlStream = nullptr;
    bool m_streamPending = false;
    std::unique_ptr<CollectorMemoryAccount> m_ownAccount;
    // Before the movie lets go of its body buffer while its sprites' timelines still
    // hold it: the buffer's bytes leave the movie's own account now, since the account
    // dies with the movie and the last holder may come later.
    void settleSharedBody();
};

// The loaders: movies whose stream behaviour is their own (Loaders.cpp). Each lives for
// the one stream that made it and ends itself in streamComplete: it is freed when the
// outermost call of its stream returns, and takes no call after.
class ApplicationLoader : public ScriptPlayer {
public:
    using ScriptPlayer::ScriptPlayer;
    // Counts the bytes and keeps them in the sniff buffer until the loader ends.
    int32_t streamData(const uint8_t* data, int32_t length) override;
    void streamOpened() override {}
    // Only stores the total.
    void setBytesTotal(int32_t count) override { expectedLength = count; }
    void pushData(const uint8_t*, int32_t, uint8_t*) override {}
    void streamComplete(bool success, int32_t version) override;

    // Given at creation (0 or 1); nothing reads it.
    uint8_t applicationFlag = 0;
};

// Collects the debugger information of a movie and hands it to the player's debugger.
class DebugInfoLoader : public ScriptPlayer {
public:
    using ScriptPlayer::ScriptPlayer;
    bool isDebugInfoLoader() const override { return true; }
    int32_t streamData(const uint8_t* data, int32_t length) override;
    void streamOpened() override {}
    void pushData(const uint8_t* data, int32_t length, uint8_t* refused) override;
    // The debugger hears of the bytes (on success), the movie they belong to finishes
    // when all its bytes are in, and the loader ends.
    void streamComplete(bool success, int32_t version) override;

    // The movie the information belongs to (one reference held), or null.
    CountedPtr<ScriptPlayerHandle> movieHandle;
};

// Feeds the bytes of a media file to the ActionScript 2 NetStream (its load target) that
// plays from a URL.
class NetStreamFileLoader : public ScriptPlayer {
public:
    using ScriptPlayer::ScriptPlayer;
    bool isNetStreamLoader() const override { return true; }
    int32_t streamData(const uint8_t* data, int32_t length) override;
    void streamOpened() override {}
    void pushData(const uint8_t* data, int32_t length, uint8_t* refused) override;
    // The file source hears of the end of its data, whatever the success.
    void streamComplete(bool success, int32_t version) override;
};

// Collects a cross-domain policy file and hands its text to the player.
class PolicyFileLoader : public ScriptPlayer {
public:
    using ScriptPlayer::ScriptPlayer;
    int32_t streamData(const uint8_t* data, int32_t length) override;
    void streamOpened() override {}
    void pushData(const uint8_t*, int32_t, uint8_t*) override {}
    void streamComplete(bool success, int32_t version) override;
};

// The API level of a SWF version: 0 up to 9, 1 for 10, 2 above.
constexpr int32_t apiLevelOfVersion(int32_t version)
{
    return version <= 9 ? 0 : version == 10 ? 1 : 2;
}

} // namespace vello
