// The player's side of the movie intake: the one object through which every movie the
// player makes talks to its player while its bytes arrive and its tags are read. It holds
// the player's intake flags (invalid data, shutting down, the first frame shown, the
// API level, ...) and answers the intake's notices with the player's own operations; the
// other notices keep the neutral answers of `IntakeHost`.
#pragma once

#include "player/movie/IntakeStandIns.h"

#include <cstdint>

namespace vello {

class CorePlayer;
class Script2Host;

class PlayerIntakeHost final : public IntakeHost {
public:
    // The older engine's ID3 notification of a Sound object, which its family puts here.
    using SoundId3Reader = void (*)(Script2Host& player, ScriptObject* sound, const uint8_t* data, int32_t length,
                                    int32_t mode);
    static void setSoundId3Reader(SoundId3Reader reader);

    explicit PlayerIntakeHost(CorePlayer& player)
        : m_player(player)
    {
    }
    PlayerIntakeHost(const PlayerIntakeHost&) = delete;
    PlayerIntakeHost& operator=(const PlayerIntakeHost&) = delete;

    // The root movie's header is read: its frame period can pace the player.
    void setMovieSize(int32_t width, int32_t height, int32_t mode) override;
    // The root movie's first frame is on: playing starts and the actions queued while it
    // was built are dropped.
    void onFirstFrameShown() override;
    // The stage's display list lays itself out again.
    void updateStageLayout(int32_t reason) override;
    // The variables become string members of the older engine's object.
    void setUrlVariables(const std::string& query, int32_t swfVersion, ScriptObject* object,
                         ovrik::ScriptObject* parameters) override;
    // The profiler records the movie.
    void movieStreamCompleted(ScriptPlayer& movie, const uint8_t* bytes, int32_t length) override;
    // Raised through the player's thrower with the SecurityError class of the running
    // code's toplevel.
    void raiseSecurityError(int32_t id) override;
    // A movie whose data arrives gets a context of its own from the player's table, for
    // its URL, version and requested sandbox (partitioned by its loader's display list
    // when a loader loads it); the root movie's ("app:/" and its content file: the
    // application sandbox) is the player's root context. Before its version is known a
    // movie keeps the context it has.
    SecurityContext* securityContextFor(ScriptPlayer& movie, const std::string& url, int32_t networkMode) override;
    // The player's preload files load before the first chunk of any movie.
    void preloadStep() override;
    void startPlayingOnce() override;
    // The URL stream under the key is finished and closed.
    void closeStreamClient(int32_t streamKey) override;
    // A URL request of the debug-information kind, posted and processed at once.
    void postDebugInfoRequest(ScriptPlayer& movie, const std::string& url) override;
    // Imports: the player's URL filter for a content load, its movie list by URL, a load
    // into the next level, and its load decision for the pair's URLs.
    bool importUrlAllowed(SecurityContext* requester, const char* url) override;
    ScriptPlayer* findLoadedMovie(ScriptPlayer& importer, const char* url) override;
    int32_t loadImportSource(ScriptPlayer& importer, const char* url, bool asRequester) override;
    void requestImportDecision(ScriptPlayer& importer, ScriptPlayer& exporter) override;
    // The chunks of a sound file a media wrapper reads go to the Sound family's ID3
    // notification, when it is installed.
    void readSoundId3(ScriptObject* target, const uint8_t* data, int32_t length, int32_t mode) override;
    ScriptObject* soundTargetOf(const ScriptPlayer& movie) override;
    ScriptSoundObject* soundRecordOf(const ScriptPlayer& movie) override;
    // Image and MP3 files become movies of the player's making in the movie that loads
    // them.
    void streamMp3AsMovie(ScriptPlayer& movie, const uint8_t* data, int32_t length) override;
    void loadMedia(ScriptPlayer& movie, int32_t code, const uint8_t* data, int32_t length) override;
    int32_t maxBitmapWidth() override;
    int32_t maxBitmapHeight() override;

private:
    CorePlayer& m_player;
};

} // namespace vello
