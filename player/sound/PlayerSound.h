// The player's sound state as the mixer, the timelines and the player's own services read
// and write it: pause, mute, the outermost transform of its channels and the transform of
// its buttons' sounds, its activity in the mixer, the channels parked for their completion
// notices, the timelines' mixer, the stream-sound synchronisation and the buffer time
// scripts set.
#pragma once

#include "media/audio/SoundXform.h"

#include "memory/CriticalSection.h"

#include <atomic>
#include <cstdint>

namespace vello {

class CoreSoundMix;
class CoreSpeakerManager;
class CSoundChannel;
class CTMicrophoneManager;
class ScriptThread;

struct PlayerSound {
    // Channels of the player in the mixer's list, and one more while the output opens or
    // closes with one of them first.
    void changeSoundActivity(bool raise) { m_soundActivity.fetch_add(raise ? 1 : -1, std::memory_order_relaxed); }
    int32_t soundActivity() const { return m_soundActivity.load(std::memory_order_relaxed); }

    // Set by the player's pause: its channels stop advancing. Written without the
    // sound lock.
    std::atomic<uint8_t> m_soundsPaused{0};
    // Its timeline channels advance silently.
    std::atomic<uint8_t> m_soundMuted{0};
    // `SoundMixer.soundTransform`: the outermost transform of its sounds. Written under
    // the sound lock.
    media::SoundXform m_globalSoundXform;
    // `SimpleButton.soundTransform`: one transform for the sounds of every button of the
    // player, whichever button script sets it through.
    media::SoundXform m_buttonSoundXform;
    std::atomic<int32_t> m_soundActivity{0};
    // The parked channels, newest first, and the lock they are taken under.
    Gelmo::CriticalSection m_completedLock;
    CSoundChannel* m_completedSounds = nullptr;
    // The mixer the timelines' sounds go to when one is set (timelineSoundMix).
    CoreSoundMix* m_timelineSoundMix = nullptr;
    int32_t m_soundBufferTime = 5;
    ScriptThread* m_soundSyncThread = nullptr;
    bool m_ignoreSoundSync = false;
    bool m_soundStreamsChanged = false;

    // ---- Live audio: the globals' managers (null without globals), and whether new
    // core speakers turn Speex and Nellymoser 8 and 16 kHz audio into PCM first.
    CoreSpeakerManager* m_speakerManager = nullptr;
    CTMicrophoneManager* m_microphoneManager = nullptr;
    bool m_convertLiveAudio = false;
    // Raised by a core speaker while it stops its platform speaker: the frame gate then
    // neither drains the message queue nor runs a frame. Any thread writes it.
    std::atomic<uint8_t> m_busy{0};
};

} // namespace vello
