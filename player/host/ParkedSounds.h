// The player's parked sound channels, the finished channels that wait for their
// completion notice: released with or without the notice, and the player's channels
// stopped in the globals' mixer (CorePlayerSound.cpp). A service of the player, reached
// through `CorePlayer::parkedSounds()`; its state is the player's PlayerSound.
#pragma once

namespace vello {

class CorePlayer;

class ParkedSounds {
public:
    explicit ParkedSounds(CorePlayer& player)
        : m_player(player)
    {
    }
    ParkedSounds(const ParkedSounds&) = delete;
    ParkedSounds& operator=(const ParkedSounds&) = delete;

    // Stops the player's channels in the globals' mixer, when there is one, and releases
    // every parked channel unnotified.
    void releasePlayerSounds();
    // Every parked channel released unnotified.
    void releaseParkedSounds();
    // Per frame: notifies each parked channel's object ("onSoundComplete" or
    // "soundComplete") and releases the channel.
    void serviceCompletedSounds();

private:
    CorePlayer& m_player;
};

} // namespace vello
