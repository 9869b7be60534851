// The player object. It grows with the player's services: so far it holds the
// collector its types allocate from and the one shared empty text, offers the player's
// stateless number and text conversions, and is the sound decoders' decompressor entry.
#pragma once

#include "player/core/StringRep16.h"

#include "media/audio/SoundXform.h"

#include "memory/CriticalSection.h"
#include "memory/GCRoot.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace media {
class CSoundDecomp;
}

namespace Gelmo {
class GC;
}

namespace vello {

class CSoundChannel;

class CorePlayer {
public:
    // A bare player over a collector, with its empty text made: what tests use until the
    // player's own construction exists. Installs numberToText as the 8-bit strings'
    // number conversion.
    explicit CorePlayer(Gelmo::GC* gc);
    virtual ~CorePlayer();

    CorePlayer(const CorePlayer&) = delete;
    CorePlayer& operator=(const CorePlayer&) = delete;

    Gelmo::GC* gc() const { return m_gc; }
    // The shared empty representation every empty result is.
    StringRep16* emptyString() const { return m_emptyString; }

    // Text to a 32-bit integer in radix 2..36 after blanks and one sign; digits
    // accumulate wrapping. Without strict the digits stop at the first non-digit; with
    // it any non-digit fails. True when a digit was read; out untouched on failure.
    static bool parseIntRadix(const char* text, int32_t& out, int radix, bool strict);
    // A new heap text (freeCString) in radix 2..36, lower-case digits and a leading '-';
    // null for another radix.
    static char* intToString(int32_t value, int radix);
    // NaN and the infinities give 0; others the integer part modulo 2^32.
    static uint32_t toUint32(double x);
    // The split point of a variable path ("a.b:c"), or null.
    const char* findPathSeparator(const char* path) const;

    // A new decompressor for a format code (the sound's format word masked with 0xfff0):
    // the platform's own when it offers one, else the portable one; null when the code has
    // none. Every user that decodes sound asks here.
    std::unique_ptr<media::CSoundDecomp> createSoundDecomp(uint32_t formatCode);

    // ---- The player's sound state, as the mixer reads and writes it.
    // Set by the player's pause: its channels stop advancing. Written without the
    // sound lock.
    std::atomic<uint8_t> m_soundsPaused{0};
    // Its timeline channels advance silently.
    std::atomic<uint8_t> m_soundMuted{0};
    // `SoundMixer.soundTransform`: the outermost transform of its sounds. Written under
    // the sound lock.
    media::SoundXform m_globalSoundXform;
    // Channels of the player in the mixer's list, and one more while the output opens or
    // closes with one of them first.
    void changeSoundActivity(bool raise) { m_soundActivity.fetch_add(raise ? 1 : -1, std::memory_order_relaxed); }
    int32_t soundActivity() const { return m_soundActivity.load(std::memory_order_relaxed); }
    // Parks a channel whose completion is to be notified; the list takes over the
    // mixer's reference.
    void addCompletedSound(CSoundChannel* channel);
    // Stand-in for the player support records: the oldest parked channel, or null.
    CSoundChannel* takeCompletedChannel();
    // Stand-in for the player support records: every parked channel released unnotified.
    void releasePlayerSounds();
    // Per frame: notifies each parked channel's object ("onSoundComplete" or
    // "soundComplete") and releases the channel.
    void serviceCompletedSounds();
    // Asks the frame pacer to run a frame now; any thread.
    void requestWakeNow() { m_wakeNowRequested.store(true, std::memory_order_release); }
    // Stand-in until the pacer lands: counts the signals, any thread.
    void signalWakeUp() { m_wakeSignals.fetch_add(1, std::memory_order_acq_rel); }
    bool takeWakeRequest() { return m_wakeNowRequested.exchange(false, std::memory_order_acq_rel); }
    uint32_t wakeSignals() const { return m_wakeSignals.load(std::memory_order_acquire); }

protected:
    // The platform's decompressor for a code; this platform offers none.
    virtual std::unique_ptr<media::CSoundDecomp> platformSoundDecomp(uint32_t formatCode);

private:
    Gelmo::GC* m_gc;
    StringRep16* m_emptyString = nullptr;
    // Keeps the empty representation alive: the player is not a collected object.
    Gelmo::GCRoot m_emptyStringRoot;

    // ---- Sound.
    std::atomic<int32_t> m_soundActivity{0};
    Gelmo::CriticalSection m_completedLock;
    CSoundChannel* m_completedSounds = nullptr;
    std::atomic<bool> m_wakeNowRequested{false};
    std::atomic<uint32_t> m_wakeSignals{0};
};

} // namespace vello
