#include "device/webview/WebViewUrl.h"

#include "api/system/globalization/backend/Idna.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vello {
namespace {

constexpr std::string_view kSchemes[] = {"http", "https", "file", "data", "javascript",
                                         "about", "tel", "sms", "app", "app-storage"};
// The synthetic host: a name under the reserved top-level domain that resolves nowhere.
constexpr std::string_view kSyntheticPrefix = "http://stagewebview-";
constexpr std::string_view kSyntheticSuffix = ".loadstring.invalid/";

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

int hexValue(char c)
{
    return c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// The characters a URL may hold besides "%" escapes: unreserved, reserved and "#".
bool isURLCharacter(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

// `text` with every byte outside the URL characters (and "%" unless kept) escaped.
std::string percentEscaped(std::string_view text, std::string_view keep)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const bool kept = keep.find(c) != std::string_view::npos;
        if (kept || (c != '%' && c != '#' && isURLCharacter(c))) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0 && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Repeated slashes folded, "." dropped and ".." taken back.
std::string standardisedPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    if (out.empty() || (!path.empty() && path.back() == '/' && out != "/"))
        out += '/';
    return out;
}

// Lenient UTF-8: a malformed byte stands for itself.
std::u16string utf16Of(std::string_view text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = platform::utf8SequenceLength(lead);
        char32_t code = lead;
        bool good = length >= 2 && length <= 4 && i + size_t(length) <= text.size();
        if (good) {
            code = lead & (0x7F >> length);
            for (int k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
                good = good && (next & 0xC0) == 0x80;
                code = (code << 6) | (next & 0x3F);
            }
            good = good && code <= 0x10FFFF;
        }
        if (!good) {
            code = lead;
            i += 1;
        } else {
            i += size_t(length);
        }
        if (length == 1)
            code = lead;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
    }
    return out;
}

} // namespace

std::u16string utf16OfWebText(std::string_view text)
{
    return utf16Of(text);
}

namespace webscheme {

int32_t index(std::string_view scheme)
{
    for (size_t i = 0; i < std::size(kSchemes); ++i) {
        if (equalsIgnoringCase(scheme, kSchemes[i]))
            return int32_t(i);
    }
    return kUnknown;
}

std::string_view schemeOf(std::string_view url)
{
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    const std::string_view scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
        return {};
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return scheme;
}

} // namespace webscheme

bool isWebURL(std::string_view text)
{
    if (text.empty())
        return false;
    int fragments = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() + 0 || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            i += 2;
        } else if (c == '#') {
            if (++fragments > 1)
                return false;
        } else if (!isURLCharacter(c)) {
            return false;
        }
    }
    return true;
}

std::string repairWebURL(std::string_view text, std::string_view keep)
{
    std::string_view rest = text;
    std::string_view schemePart;
    if (const size_t mark = rest.find("://"); mark != std::string_view::npos) {
        schemePart = rest.substr(0, mark + 3);
        rest = rest.substr(mark + 3);
    }
    std::string path;
    if (const size_t start = rest.find_first_of("/?#"); start != std::string_view::npos) {
        path = percentEscaped(rest.substr(start), keep);
        rest = rest.substr(0, start);
    }
    std::string_view userPart;
    if (const size_t at = rest.find('@'); at != std::string_view::npos) {
        userPart = rest.substr(0, at + 1);
        rest = rest.substr(at + 1);
    }
    std::string_view portPart;
    if (const size_t colon = rest.find(':'); colon != std::string_view::npos) {
        portPart = rest.substr(colon);
        rest = rest.substr(0, colon);
    }
    std::string host(rest);
    if (!rest.empty()) {
        const std::u16string units = utf16Of(rest);
        char buffer[globalization::kIdnaMaxHostBytes] = {};
        int32_t size = int32_t(sizeof(buffer));
        if (units.size() <= size_t(globalization::kIdnaMaxHostUnits)
            && globalization::idnaConvertHost(units.data(), int32_t(units.size()), buffer, &size)
                   == globalization::kIdnaOk
            && size >= 0 && size <= int32_t(sizeof(buffer)))
            host.assign(buffer, size_t(size));
    }
    std::string out(schemePart);
    out += userPart;
    out += host;
    out += portPart;
    out += path;
    return out;
}

std::optional<std::string> webViewURLFor(std::string_view text)
{
    const bool fileURL = text.size() >= 5 && equalsIgnoringCase(text.substr(0, 5), "file:");
    if ((!text.empty() && text.front() == '/') || fileURL) {
        std::string path = fileURL ? standardisedPath(text.substr(5)) : std::string(text);
        path = percentDecoded(path);
        return "file://" + percentEscaped(path, "");
    }
    if (isWebURL(text))
        return std::string(text);
    for (std::string_view keep : {std::string_view("%#"), std::string_view("#")}) {
        std::string repaired = repairWebURL(text, keep);
        if (isWebURL(repaired))
            return repaired;
    }
    return std::nullopt;
}

std::string syntheticBaseURL(int64_t seconds, uint64_t counter)
{
    return std::string(kSyntheticPrefix) + std::to_string(seconds) + "-" + std::to_string(counter)
           + std::string(kSyntheticSuffix);
}

bool isSyntheticBaseURL(std::string_view url)
{
    if (url.size() <= kSyntheticPrefix.size() + kSyntheticSuffix.size() || !url.starts_with(kSyntheticPrefix)
        || !url.ends_with(kSyntheticSuffix))
        return false;
    const std::string_view middle =
        url.substr(kSyntheticPrefix.size(), url.size() - kSyntheticPrefix.size() - kSyntheticSuffix.size());
    const size_t dash = middle.find('-');
    auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

} // namespace vello
