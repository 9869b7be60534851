// Feeds arbitrary bytes to what `loadURL` makes of its string. Every outcome must keep
// the functions' promises: a URL made is one that parses, a file path becomes a "file:"
// URL, and the repairs and the scheme lookup stay within the input.
#include "device/webview/WebViewUrl.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> url = vello::webViewURLFor(text);
    if (url) {
        const bool file = url->rfind("file://", 0) == 0;
        if (!file && !vello::isWebURL(*url))
            __builtin_trap();
        if (!text.empty() && text.front() == '/' && !file)
            __builtin_trap();
        const int32_t scheme = vello::webscheme::index(vello::webscheme::schemeOf(*url));
        if (scheme < 0 || (scheme > 9 && scheme != vello::webscheme::kUnknown))
            __builtin_trap();
    }
    for (std::string_view keep : {std::string_view("%#"), std::string_view("#")})
        (void)vello::repairWebURL(text, keep);
    (void)vello::isSyntheticBaseURL(text);
    (void)vello::utf16OfWebText(text);
    return 0;
}
