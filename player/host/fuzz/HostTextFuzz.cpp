// The host's readers of outside text: a bundle file's bytes split into lines, a
// request's URL (and its variables, after the first zero byte) made into the URL opened
// outside, and a preferred-language list made into the language code. Each must end,
// read nothing past the bytes, and give what its rules allow.
#include "player/host/HostCapabilities.h"
#include "player/host/ShellUtilities.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const std::string& line : vello::linesInText(std::span(data, size))) {
        if (line.empty() || line.find('\n') != std::string::npos)
            __builtin_trap();
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t zero = text.find('\0');
    const std::string url = text.substr(0, zero);
    const std::string variables = zero == std::string::npos ? std::string() : text.substr(zero + 1);
    if (const std::optional<std::string> opened = vello::outsideUrl(url.c_str(), variables.c_str())) {
        for (const char c : *opened) {
            if (static_cast<uint8_t>(c) <= ' ' || static_cast<uint8_t>(c) >= 0x7F)
                __builtin_trap();
        }
    }

    const std::string code = vello::languageCodeFor(url);
    if (code.size() != 2 && code != "zh-TW" && code != "zh-CN")
        __builtin_trap();
    return 0;
}
