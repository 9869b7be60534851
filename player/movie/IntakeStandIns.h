// STAND-INS for what the movie intake and the tag loop ask of the player and the
// subsystems around it. Each virtual operation is one seam that its
// owner replaces; the defaults answer as a player without that subsystem does. Tests
// record through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ovrik {
class ScriptObject;
}

namespace vello {

class ScriptObject;
class ScriptPlayer;
class ScriptSoundObject;
class ScriptThread;
class SecurityContext;

// What the intake and the tag loop ask of the player that owns the movie.
class IntakeHost {
public:
    virtual ~IntakeHost() = default;

    // The flag that stops every timeline once any tag was read past its end.
    bool invalidData = false;
    bool shuttingDown = false;
    // The virtual machine's API level: read and lowered through this one seam.
    int32_t apiLevel = 1000;
    int32_t highestSwfVersion = 255;
    bool swf8Flag = false;
    uint32_t frameRateSetting = 0;
    bool firstFrameShown = false;
    // Security.disableAVM1Loading and the administrator setting (0 not configured).
    bool disableAvm1LoadingFlag = false;
    int32_t disableAvm1LoadingSetting = 0;
    // Loaded text that is not Unicode is read in the system code page, and whether it was.
    bool useCodePage = false;
    bool codePageUsed = false;

    void lowerApiLevel(int32_t level)
    {
        if (level < apiLevel)
            apiLevel = level;
    }

    // Encodes one name or value of URL-encoded `text` from `position` onto `out`, its
    // separator included, honouring the system code page; answers the position after it.
    // The default copies the piece as it is.
    virtual size_t encodeFormValue(const char* text, size_t position, std::string& out, int32_t /*swfVersion*/)
    {
        size_t end = position;
        while (text[end] && text[end] != '&' && text[end] != '=')
            ++end;
        if (text[end])
            ++end;
        out.append(text + position, end - position);
        return end;
    }
    // The preload step of the player's loop, given its turn before each chunk.
    virtual void preloadStep() {}
    virtual void setMovieSize(int32_t /*width*/, int32_t /*height*/, int32_t /*mode*/) {}
    // Message 100 of category 3: a movie offered as an attachment.
    virtual void logAttachmentRefusal(const std::string& /*url*/) {}
    // The first frame is on: the view is told, playing starts, pending actions go, the
    // virtual machine's first-frame work runs.
    virtual void onFirstFrameShown() {}
    // A movie's whole stream arrived: its bytes, header and inflated body, for the
    // player's profiler.
    virtual void movieStreamCompleted(ScriptPlayer& /*movie*/, const uint8_t* /*bytes*/, int32_t /*length*/) {}
    virtual void updateStageLayout(int32_t /*reason*/) {}
    // URL-encoded variables into an older-engine object (may be null; the default sets
    // none); the movie fills its script-3 parameters object (also given, may be null).
    virtual void setUrlVariables(const std::string& /*query*/, int32_t /*swfVersion*/, ScriptObject* /*object*/,
                                 ovrik::ScriptObject* /*parameters*/)
    {
    }
    // Every tag a timeline dispatches, after its header was read.
    virtual void tagDispatched(ScriptThread& /*timeline*/, int32_t /*code*/) {}
    // The handler of a tag the timeline's own readers do not handle: the default skips
    // the body.
    virtual void handleTag(ScriptThread& /*timeline*/, int32_t /*code*/) {}
    // The loading content's domain is the application sandbox or the runtime's own.
    virtual bool loaderInTrustedDomain() { return false; }
    // The sandbox kinds of the loading content and the loaded movie are both local but
    // differ (local-with-filesystem against local-with-networking), as far as the
    // security subsystem knows beyond the two contexts the intake compares itself.
    virtual bool localSandboxMismatch() { return false; }
    // The security context of a movie loaded from `url`, looked up or made from the
    // movie's SWF version, its script-3 flag and `networkMode` (2: a local file that asks
    // for the network, else 1). The default keeps the context the movie was given.
    virtual SecurityContext* securityContextFor(ScriptPlayer& movie, const std::string& url, int32_t networkMode);
    // The edit texts of a loaded movie's display take the movie's size in pixels.
    virtual void resizeEditTexts(ScriptPlayer& /*movie*/, int32_t /*width*/, int32_t /*height*/) {}
    // A root movie's URL joins the player's policy-file list under `code`.
    virtual void registerPolicyFileUrl(const std::string& /*url*/, int32_t /*code*/) {}
    virtual void reportSandboxViolation(int32_t /*code*/) {}
    // A refusal of a load that a script started and takes as an exception: raises
    // SecurityError `id` into the script that runs now. Returns only when no script runs
    // to take it; the intake then reports the refusal as an event.
    virtual void raiseSecurityError(int32_t /*id*/) {}

    // ---- What the loaders ask of the player (Loaders.cpp).
    // The player starts playing unless it has already.
    virtual void startPlayingOnce() {}
    // The player's open asynchronous client under `streamKey` (a loader's stream), when
    // there is one, is marked finished and closed.
    virtual void closeStreamClient(int32_t /*streamKey*/) {}
    // Queues the request for a movie's debugger information at `url` (the movie's
    // older-engine object as its target) and processes the queue at once.
    virtual void postDebugInfoRequest(ScriptPlayer& /*movie*/, const std::string& /*url*/) {}
    // Runs the older engine's handlers of a timeline for a clip event (its behaviour
    // list and onClipEvent blocks); true when one ran. The default runs none; the
    // timeline's clip-action records tell whether one would.
    virtual bool runClipEventHandlers(ScriptThread& /*timeline*/, uint32_t /*event*/) { return false; }
    // The sniff found a media kind: the movie gets its security context (bound to the
    // loader object, with a domain environment, for an ActionScript 3 load).
    virtual void mediaKindFound(ScriptPlayer& /*movie*/, int32_t /*kind*/) {}
    // The media loader: held MP3 bytes become a streaming movie of this player.
    virtual void streamMp3AsMovie(ScriptPlayer& /*movie*/, const uint8_t* /*data*/, int32_t /*length*/) {}
    // The media loader: a whole image or MP3 sound, by media code (0 MP3, 1 JPEG, 2 PNG,
    // 3 GIF).
    virtual void loadMedia(ScriptPlayer& /*movie*/, int32_t /*code*/, const uint8_t* /*data*/, int32_t /*length*/) {}
    // The ID3 reader of a load target (`mode` 2 streamed data, 3 a whole file, 4 a block
    // that may be a trailing tag): the player's host hands it to the older engine's Sound.
    // Nothing here.
    virtual void readSoundId3(ScriptObject* /*target*/, const uint8_t* /*data*/, int32_t /*length*/,
                              int32_t /*mode*/)
    {
    }
    // The older-engine Sound a sound loader's movie loads for (its ID3 reader's target
    // when the movie has no load target of its own), or null. None here.
    virtual ScriptObject* soundTargetOf(const ScriptPlayer& /*movie*/) { return nullptr; }
    // That Sound's record as the channel of the movie's stream tells it of its end and
    // position, or null. None here.
    virtual ScriptSoundObject* soundRecordOf(const ScriptPlayer& /*movie*/) { return nullptr; }
    // The largest bitmap sides of the player, which a loaded JPEG's wrapper is cut to.
    virtual int32_t maxBitmapWidth() { return 8192; }
    virtual int32_t maxBitmapHeight() { return 8192; }

    // ---- Imports between movies: the player's URL filter, its movie list, its loads and
    // its load decisions. A host without a player lets no movie import.
    // The URL filter's verdict on an import tag's URL, asked for the importing movie's
    // context as a content load.
    virtual bool importUrlAllowed(SecurityContext* /*requester*/, const char* /*url*/) { return false; }
    // The movie already loaded from `url` as `importer` resolves it, or null.
    virtual ScriptPlayer* findLoadedMovie(ScriptPlayer& /*importer*/, const char* /*url*/) { return nullptr; }
    // Loads `url` into the player's next level as the source of `importer`'s imports
    // (`asRequester`: the load is the importer's own, its URL the base and, for a script-3
    // importer, its stream option handed on); answers that level, -1 when none.
    virtual int32_t loadImportSource(ScriptPlayer& /*importer*/, const char* /*url*/, bool /*asRequester*/)
    {
        return -1;
    }
    // An import between two movies with security contexts: the player decides, now or
    // later, and answers through ScriptPlayer::importDecided. Refused at once here.
    virtual void requestImportDecision(ScriptPlayer& importer, ScriptPlayer& exporter);
};

} // namespace vello
