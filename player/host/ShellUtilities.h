// The shell's small utilities: the screen scale every drawing path takes (points to
// pixels), the interface orientation and its rotation notices, the names of the
// console messages and of the orientations, the battery readings, and a few helpers
// over lists of lines and values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vello {

class CTAppDescriptor;

class CTUtilities {
public:
    // Posted with `classObject()`: the will notice when a new orientation is announced,
    // the did notice on a later turn of the main run loop, once it is stored.
    static constexpr const char* kInterfaceWillRotateNotification = "CTUtilitiesInterfaceWillRotateNotification";
    static constexpr const char* kInterfaceDidRotateNotification = "CTUtilitiesInterfaceDidRotateNotification";
    static constexpr double kDidRotateDelaySeconds = 0.00025;
    // The console-message name of an id outside the table.
    static constexpr const char* kUnknownLocalizedId = "IDS_<?>";

    // What the notices name as their object: the class itself.
    static const void* classObject();

    // Pixels per point: computed on first use from the active descriptor and the main
    // screen, then kept for the process.
    static double scale();
    // The screen's scale when `descriptor` asks for high resolution, else 1.
    static double scaleFor(CTAppDescriptor* descriptor, double screenScale);
    // Whether the active descriptor's display mode is "high".
    static bool isHighResSupported();
    static bool isHighResSupported(CTAppDescriptor* descriptor);
    // Tests that play at a given scale keep that value (none: computed again on the
    // next use).
    static void setScaleForTesting(std::optional<double> scale);

    // The last orientation announced (interface codes: 1 portrait, 2 upside down, 3 and
    // 4 the landscapes), 1 at first.
    static int orientation();
    static bool orientationIsLandscape();
    // A new orientation posts the will notice at once and is stored, with the did
    // notice, on a later turn; the stored one changes nothing.
    static void interfaceWillRotateToOrientation(int orientation);

    // The console message's name, ids 1 to 101 without 79; else "IDS_<?>".
    static const char* stringForLocalizedId(int id);
    static const char* stringForDeviceOrientation(int orientation);
    static const char* stringForInterfaceOrientation(int orientation);

    // The battery's capacities; this system has no power-source functions to ask, so
    // the connection is never made and both read 0.
    static bool establishIOKitConnection() { return false; }
    static double maxCapacity() { return powerSourceGet("Max Capacity"); }
    static double currentCapacity() { return powerSourceGet("Current Capacity"); }
    static double powerSourceGet(std::string_view key);

    // Diagnostics settings: kept, read by nothing else.
    static void setTracer(const void* tracer);
    static void setTracerDisabled(bool disabled);
    static const void* tracer();
    static bool tracerDisabled();

private:
    static void interfaceDidRotateToOrientation(int orientation);
};

// The non-empty pieces of `text` between its line feeds, in order.
std::vector<std::string> linesInString(std::string_view text);
// The lines of the file `name` in the main bundle's folder, read as UTF-16 when it
// starts with a byte-order mark and as UTF-8 otherwise; none when it cannot be read.
std::optional<std::vector<std::string>> linesInBundleFile(std::string_view name);
std::vector<std::string> linesInText(std::span<const uint8_t> bytes);

// Each element's 32-bit value as eight lower-case hexadecimal digits and a blank. The
// text holds at most 128 characters: the elements that fit (14) are written, and a
// longer list writes "NSArray.hexString overflow" to standard error.
std::string hexString(std::span<const uintptr_t> elements);
inline constexpr size_t kHexStringLimit = 128;

// One log line with the title and the message (no dialog on this host); a fatal error
// then ends the run with status 1 on a later turn of the main run loop.
void errorWithTitle(std::string_view title, std::string_view message, bool fatal);

} // namespace vello
