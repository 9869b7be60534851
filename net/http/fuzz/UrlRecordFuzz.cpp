// The URL record over arbitrary bytes: the first byte chooses the options, the rest is
// split at its first NUL into a base text and a relative text. Every entry must stay
// inside its texts and keep the record's invariants.
#include "net/http/UrlResolution.h"

#include "memory/SystemAlloc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vello;

namespace {

// A file manager that converts no path.
class NoConversion : public FilePathConverter {
public:
    bool convertPath(const char*, std::string&) const override { return false; }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkRecord(const UrlResolution& url)
{
    check(url.m_protocol >= UrlResolution::kProtocolHttp && url.m_protocol <= UrlResolution::kProtocolAppStorage);
    check(std::strlen(url.m_url.c_str()) == static_cast<size_t>(url.m_url.length()));
    check(std::strlen(url.m_path.c_str()) == static_cast<size_t>(url.m_path.length()));
    check(std::strlen(url.m_host.c_str()) == static_cast<size_t>(url.m_host.length()));
    url.isLocalPath();
    url.hostName();
    // The settings store keys by this text: always a text, "local" for files only.
    const char* const domain = settingsDomainText(url);
    check(domain != nullptr);
    if (url.m_protocol == UrlResolution::kProtocolFile)
        check(std::strcmp(domain, "local") == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t options = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = bytes.find('\0');
    const std::string baseText = bytes.substr(0, split);
    const std::string relativeText = split == std::string::npos ? std::string() : bytes.substr(split + 1);
    const bool keepQuery = options & 1;
    const int mode = options & 2 ? UrlResolution::kUtf8Mode : 0;
    const bool join = options & 4;

    UrlResolution base;
    base.setUrl(baseText.c_str(), mode, keepQuery);
    checkRecord(base);
    UrlResolution plain;
    plain.resolveRelative(baseText.c_str(), nullptr, false);
    checkRecord(plain);

    UrlResolution resolved;
    resolved.resolveRelative(relativeText.c_str(), options & 8 ? &plain : &base, join);
    checkRecord(resolved);
    UrlResolution root;
    if (resolved.getSiteRoot(root))
        checkRecord(root);
    resolved.resolveRelative(relativeText.c_str(), &resolved, true);
    checkRecord(resolved);
    UrlResolution copy(resolved);
    copy.convertToUtf8(true);
    copy.convertToNativeEncoding(false);
    checkRecord(copy);

    char* joined = joinUrlPath(baseText.c_str(), relativeText.c_str(), options & 16);
    check(joined != nullptr);
    Gelmo::systemFree(joined);
    pathEscapesRoot(baseText.c_str(), options & 32);
    hasNonAsciiBeforeQuery(baseText.c_str());
    UrlText out;
    decodeDotAndSlashEscapes(baseText.c_str(), out);
    collapseDotSegments(baseText.c_str(), out);
    stripDefaultPort(baseText.c_str(), out);
    normalizeUrlForCompare(baseText.c_str(), out);
    // The superdomain form only ever drops labels of the exact one.
    const std::string exact = urlToDomain(baseText.c_str(), true);
    const std::string super = urlToDomain(baseText.c_str(), false);
    check(super.size() <= exact.size());
    Gelmo::systemFree(trimAndEscapeSpaces(base.m_url));
    const NoConversion files;
    fileUrlToPlatformPath(&files, baseText.c_str(), &out, options & 64, options & 128);
    return 0;
}
