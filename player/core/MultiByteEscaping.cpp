#include "player/core/MultiByteEscaping.h"

#include "player/core/VelloString.h"

#include "memory/TextConv.h"
#include "platform/HexDigits.h"

#include <cstddef>
#include <cstdint>

namespace vello {

namespace {

// Under the code-page mode a run of escaped bytes is read in Windows Latin-1, the page
// the escaping converts to.
std::string fromCodePage(std::string_view bytes)
{
    return Gelmo::codePageToUTF8(bytes, Gelmo::TextEncoding::PlatformDefault, true);
}

} // namespace

std::string escapeMultiByte(std::string_view utf8, const MultiByteMode& mode)
{
    const std::string text(utf8.substr(0, utf8.find('\0')));
    VelloString escaped;
    escaped.appendEscaped(text.c_str(), mode.swfVersion, false, mode.useCodePage);
    return std::string(escaped.c_str(), escaped.length());
}

std::string unescapeMultiByte(std::string_view utf8, const MultiByteMode& mode)
{
    const bool convertRuns = mode.useCodePage && mode.swfVersion < 10;
    const bool convertWhole = mode.useCodePage && mode.swfVersion >= 10;
    std::string out;
    std::string run;
    auto endRun = [&] {
        out += convertRuns ? fromCodePage(run) : run;
        run.clear();
    };
    size_t at = 0;
    const size_t end = utf8.size();
    while (at < end) {
        if (utf8[at] != '%') {
            out += utf8[at++];
            continue;
        }
        // A run of escapes; the text ending inside one ends the decoding.
        bool truncated = false;
        while (at < end && utf8[at] == '%') {
            if (at + 1 >= end) {
                truncated = true;
                break;
            }
            const int high = platform::hexDigitValue(uint8_t(utf8[at + 1]));
            if (high < 0) {
                at += 2;
                break;
            }
            if (at + 2 >= end) {
                truncated = true;
                break;
            }
            const int low = platform::hexDigitValue(uint8_t(utf8[at + 2]));
            at += 3;
            if (low < 0)
                break;
            run += char(high << 4 | low);
        }
        endRun();
        if (truncated)
            break;
    }
    return convertWhole ? fromCodePage(out) : out;
}

} // namespace vello
