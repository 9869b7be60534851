// The URL stream of a loading Sound: the transport's notifications become the sound's
// loading events ("open", "progress", "id3", "complete", "ioError", "securityError"), its
// bytes the sound's loaded data, and the response URL the sound's final URL, redirect flag
// and content context.
//
// The stream holds a counted reference to its sound while it is open, so a loading sound
// stays alive; the sound points at the stream until it closes. Once closed (finished,
// failed, cancelled by Sound.close or by the player's shutdown) the two let go of each
// other and nothing more reaches the sound; the message queue then deletes the stream.
#pragma once

#include "api/net/URLStreamBase.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {
class SecurityContext;
}

namespace ovrik {

class SoundObject;

class SoundURLStream : public URLStreamBase {
public:
    SoundURLStream(vello::CorePlayer* player, SoundObject* sound);
    ~SoundURLStream() override;

    // --- The transport's notifications, main thread ---

    // "open".
    bool forwardToPlayer() override;
    // Bytes total (0 when unknown) and "progress".
    void setLength(int32_t length) override;
    // The sound's final URL, its content context and its redirect flag; a local answer
    // to content that may not read local files fails the load.
    bool checkResponseUrl(const char* url) override;
    // The bytes into the sound, then "progress".
    void writeData(const uint8_t* bytes, int32_t count) override;
    // The sound completes, then the stream closes.
    void finish() override;
    // The stream closes, then "ioError" unless the player is going.
    void abort() override;
    // A redirect to `url` that would carry the request's headers was refused:
    // "securityError" 2170, and the sound and the stream let go of each other.
    void onRedirectRefused(const char* url, int32_t value) override;
    void createTarget() override {}
    bool loadsIntoLevelZero() const override { return false; }

    // Closes the stream and cancels the transfer: nothing more reaches the sound.
    void closeStream() { close(); }
    SoundObject* sound() const { return m_sound.value(); }
    bool opened() const { return m_opened; }

    // The code that called Sound.load.
    vello::SecurityContext* m_requestingContext = nullptr;

protected:
    // Every close: the sound and the stream let go of each other.
    void onClosed() override;

private:
    Gelmo::RCPtr<SoundObject> m_sound;
    bool m_opened = false;
};

} // namespace ovrik
