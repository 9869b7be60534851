// The native half of vello.system.Capabilities: every getter reads a member of the older
// engine's `System.capabilities` object, which the player makes once with its first
// globals, so both engines of one player see the same values, and a movie of the older
// engine that assigns a member changes what the getters answer. A member that is
// missing or of another kind answers the getter's neutral value. Also the player's
// default user agent, which names the first of the user's languages.
#pragma once

#include "api/system/StaticClass.h"

#include <string>

namespace ovrik {

class ArrayObject;
class PlayerToplevel;
class String;

class CapabilitiesClass : public StaticClass {
public:
    using StaticClass::StaticClass;

    // The touch kinds the player host answers.
    static constexpr int32_t kTouchFinger = 1;
    static constexpr int32_t kTouchStylus = 2;

    // The lookups by member name, each run as the running code's movie: a number (int
    // or double) or 0; a boolean or false; a string or null; the strings of an older
    // engine's array in order (other elements skipped, leaving no hole) or null.
    double getNumberCapability(const char* name);
    bool getBooleanCapability(const char* name);
    String* getStringCapability(const char* name);
    ArrayObject* getArrayCapability(const char* name);

    bool get_isEmbeddedInPeltra() { return getBooleanCapability("isEmbeddedInPeltra"); }
    bool get_hasEmbeddedVideo() { return getBooleanCapability("hasEmbeddedVideo"); }
    bool get_hasAudio() { return getBooleanCapability("hasAudio"); }
    bool get_avHardwareDisable() { return getBooleanCapability("avHardwareDisable"); }
    bool get_hasAccessibility() { return getBooleanCapability("hasAccessibility"); }
    bool get_hasAudioEncoder() { return getBooleanCapability("hasAudioEncoder"); }
    bool get_hasMP3() { return getBooleanCapability("hasMP3"); }
    bool get_hasPrinting() { return getBooleanCapability("hasPrinting"); }
    bool get_hasScreenBroadcast() { return getBooleanCapability("hasScreenBroadcast"); }
    bool get_hasScreenPlayback() { return getBooleanCapability("hasScreenPlayback"); }
    bool get_hasStreamingAudio() { return getBooleanCapability("hasStreamingAudio"); }
    bool get_hasStreamingVideo() { return getBooleanCapability("hasStreamingVideo"); }
    bool get_hasVideoEncoder() { return getBooleanCapability("hasVideoEncoder"); }
    bool get_isDebugger() { return getBooleanCapability("isDebugger"); }
    bool get_localFileReadDisable() { return getBooleanCapability("localFileReadDisable"); }
    bool get_hasIME() { return getBooleanCapability("hasIME"); }
    bool get_hasTLS() { return getBooleanCapability("hasTLS"); }
    bool get_supports32BitProcesses() { return getBooleanCapability("supports32BitProcesses"); }
    bool get_supports64BitProcesses() { return getBooleanCapability("supports64BitProcesses"); }
    String* get_language() { return getStringCapability("language"); }
    String* get_manufacturer() { return getStringCapability("manufacturer"); }
    String* get_os() { return getStringCapability("os"); }
    String* get_cpuArchitecture() { return getStringCapability("cpuArchitecture"); }
    String* get_playerType() { return getStringCapability("playerType"); }
    String* get_serverString() { return getStringCapability("serverString"); }
    String* get_version() { return getStringCapability("version"); }
    String* get_screenColor() { return getStringCapability("screenColor"); }
    String* get_maxLevelIDC() { return getStringCapability("maxLevelIDC"); }
    double get_pixelAspectRatio() { return getNumberCapability("pixelAspectRatio"); }
    double get_screenDPI() { return getNumberCapability("screenDPI"); }
    double get_screenResolutionX() { return getNumberCapability("screenResolutionX"); }
    double get_screenResolutionY() { return getNumberCapability("screenResolutionY"); }
    ArrayObject* get_languages() { return getArrayCapability("languages"); }
    // The number truncated to uint; the object has no such member, so 0.
    uint32_t get__internal();
    // From the player host's touch kind: "finger", "stylus", else "none".
    String* get_touchscreenType();

    // The first element of `languages`, or null.
    static Atom firstLanguage(PlayerToplevel* toplevel);
};

// The player's default user agent: the machine's form (net/http/RequestHeaders.h) naming
// the first of Capabilities.languages, or no language.
std::string buildDefaultUserAgent(PlayerToplevel* toplevel);

} // namespace ovrik
