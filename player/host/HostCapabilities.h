// What the host tells of the device and what it does with the commands meant for it:
// the screen in pixels, the operating-system description, the language code and list,
// the host's members of the older engine's capabilities object and its part of the
// capabilities query string, the FSCommands, and URLs to open outside the runtime.
//
// No command starts a program and no URL opens a browser here: the backends log the
// URLs they are handed and refuse them.
#pragma once

#include "platform/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vello {

class CorePlayer;
class ScriptObject;

// The device as the answers read it.
struct HostDevice {
    // The hardware model (the machine name), the system's name and version.
    std::string model;
    std::string systemName;
    std::string systemVersion;
    // 0 phone, 1 tablet.
    int idiom = 0;
    // The main screen in points, its own scale and the application frame in points.
    platform::Size screenSize;
    double screenScale = 1;
    platform::Size applicationFrameSize;
    // Points to pixels for the shell (`CTUtilities::scale`).
    double shellScale = 1;
    // The preferred languages, ";" between them, and the language code they give.
    std::string preferredLanguages;
    std::string languageCode;

    // The running device: the platform's device and main screen, the shell's scale, the
    // process's preferred languages and its language code.
    static HostDevice current();
};

// The maker words: "Quenby" for content of SWF 9 and later, "Brakemoor" before.
inline constexpr int kQuenbySwfVersion = 9;
const char* makerWord(int swfVersion);

// Pixels of a size in points at a scale, each side truncated.
void pixelSize(platform::Size points, double scale, int32_t* width, int32_t* height);

// The system's name, its version and the machine name, a blank between those that are
// not empty; escaped for a URL (every byte but letters and digits as "%XX") when asked.
std::string osDescription(const HostDevice& device, bool escape);

// The language code of a preferred-language list: its first entry's language and
// second part ("zh-Hant" "zh-TW", "zh-Hans" "zh-CN"), else one of the 18 codes when
// equal to it letter case counting, else "xu".
std::string languageCodeFor(std::string_view preferredLanguages);
// The process's language code: computed from its preferred languages on first use and
// kept for the process.
const std::string& languageCode();

// 163 before system 4; 132 on a tablet; 326 on a screen of scale 2 that the shell draws
// at 2; 163 otherwise.
int32_t screenDpi(const HostDevice& device);

// Sets the host's members of the older engine's capabilities object, in order.
void fillPlatformCapabilities(CorePlayer& player, ScriptObject* capabilities, int swfVersion,
                              const HostDevice& device);
// The host's part of the capabilities query string ("&M=...&LS=...").
std::string platformQueryString(int swfVersion, const HostDevice& device);

// An FSCommand: 1 handled, 0 not ("quit", "exec", and a command without the
// "FSCommand:" prefix). "allowscale" sets the main stage's whole scale-and-alignment
// word to show all or no scale and lays the stage out again; "showmenu" sets the main
// stage's menu flag.
int platformFSCommand(CorePlayer& player, const char* command, const char* arguments);

// The URL handed to the system for a request: leading white space skipped, "?" and the
// variables appended unless the URL already ends with them, escaped for a URL; none
// when the text is no UTF-8.
std::optional<std::string> outsideUrl(const char* url, const char* variables);
// Hands the request's URL to the running application's backend; true when it was
// opened (never on this host's backends).
bool openUrlOutside(const char* url, const char* variables);

} // namespace vello
