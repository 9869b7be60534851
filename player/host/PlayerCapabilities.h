// What content learns of the player: the version text, the capabilities record the
// older engine's capabilities object is filled from, and the server string that sums
// the capabilities up for servers.
#pragma once

#include "player/objects/ScriptAtom.h"

#include <cstdint>

namespace vello {

class CorePlayer;
class ScriptObject;

struct CapabilitiesRecord {
    const char* version = nullptr;
    bool hasAudio = false;
    bool hasStreamingAudio = false;
    bool hasStreamingVideo = false;
    bool hasEmbeddedVideo = false;
    bool hasMP3 = false;
    bool hasAudioEncoder = false;
    bool hasVideoEncoder = false;
    bool hasAccessibility = false;
    bool hasPrinting = false;
    bool hasScreenPlayback = false;
    bool hasScreenBroadcast = false;
    bool isDebugger = false;
    const char* playerType = nullptr;
    bool avHardwareDisable = false;
    bool localFileReadDisable = false;
    bool windowlessDisable = false;
    bool hasTLS = false;
    bool isEmbeddedInPeltra = false;
    const char* maxLevelIDC = nullptr;
    uint32_t screenDPI = 0;
};

// The native getter of the capabilities object: kind 0 fills the object once, kind 1
// answers a number.
struct CapabilitiesGetter {
    CorePlayer* player = nullptr;
    ScriptAtom* out = nullptr;
    ScriptObject* target = nullptr;
    int32_t kind = 0;
    // Set once kind 0 has run on the object.
    bool ran = false;
};

void fillCapabilities(CapabilitiesGetter& getter);
// Sets "$version" on a level's root object to the version text.
void setVersionVariable(CorePlayer& player, ScriptObject* levelRoot);
// Rebuilds the player's server string.
void buildServerString(CorePlayer& player);

} // namespace vello
