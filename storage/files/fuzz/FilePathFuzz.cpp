// The conversions of outside text: the first byte chooses the entry, the rest is a file
// URL, a path or a text file's bytes.
#include "storage/files/FileManager.h"

#include "platform/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace vello;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CTFileManager files;
    switch (data[0] % 3) {
    case 0: {
        std::string path;
        if (files.fileURLToPath(text, path)) {
            check(!path.empty() && path.find('\0') == std::string::npos);
            check(platform::isValidUtf8(path));
        }
        break;
    }
    case 1: {
        // An absolute path survives the trip through its URL (a fragment mark aside,
        // which a URL reads as the end of its path).
        const std::string path = "/" + text;
        std::string url;
        if (path.find('\0') != std::string::npos || path.find('#') != std::string::npos
            || !platform::isValidUtf8(path) || !files.pathToFileURL(path, url))
            break;
        check(url.starts_with("file://"));
        // The URL drops one trailing '/', so the trip is compared without them.
        const auto withoutTrailingSlashes = [](std::string value) {
            while (value.size() > 1 && value.ends_with('/'))
                value.pop_back();
            return value;
        };
        std::string back;
        if (files.fileURLToPath(url, back))
            check(withoutTrailingSlashes(back) == withoutTrailingSlashes(path));
        std::string posix;
        if (OSXFileManager::convertToPosixPath(text, posix))
            check(!posix.empty());
        break;
    }
    default: {
        const std::unique_ptr<std::string> decoded = CoreFileManager::decodeText(text);
        check(decoded != nullptr);
        break;
    }
    }
    return 0;
}
