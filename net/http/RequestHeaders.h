// The header fields of one HTTP request, and the header set a URL stream's request goes
// out with: its content type, the lines of its header text, the user agent, the Referer
// under the sandbox's rule, the version header, and whether the load may use a cache.
//
// The builder works over plain values the stream hands in (its header text, flags and
// security answers), so it runs without a player and a fuzzer can drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vello {

// Header fields in the order first written; one field per name (ASCII case ignored).
// Names and values keep no CR or LF, so none can add a line to the request.
class HttpHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    // Replaces the value of the field called `name`, or adds the field.
    void setHeader(const std::string& name, const std::string& value);
    // Appends `value` to an existing field's value after ", ", or adds the field.
    void addHeader(const std::string& name, const std::string& value);
    // The value of the field, or null.
    const std::string* find(const std::string& name) const;
    size_t count() const { return m_fields.size(); }
    const std::vector<Field>& fields() const { return m_fields; }

private:
    Field* findField(const std::string& name);

    std::vector<Field> m_fields;
};

// What a stream's request headers are built from.
struct RequestHeaderInput {
    // The request header text: a content-type line, then header lines; null for none.
    const char* headerText = nullptr;
    bool hasPostData = false;
    bool contentTypeWithoutBody = false;
    // The body is an AMF remoting packet.
    bool amfBody = false;
    bool useCache = true;
    // Empty: the default user agent.
    std::string userAgent;
    std::string requestUrl;
    // The stream's security record has a context; its URL, when it has one; whether its
    // decision callout lets the request name its own Referer (answers 1 to checkRequest).
    bool hasContext = false;
    const char* contextUrl = nullptr;
    bool calloutAllowsReferer = false;
};

// Cache policies of a request: the protocol's own, or a reload that ignores cached data.
enum class CachePolicy : int32_t { UseProtocol = 0, ReloadIgnoringCache = 1 };

// The player's product token, which every user agent ends in, and the version header.
inline constexpr const char* kUserAgentProduct = "QuenbyTarmo/2.6";
inline constexpr const char* kVersionHeaderName = "x-vello-version";
inline constexpr const char* kVersionHeaderValue = "10,2,153,1";

// A user agent in the player's form, naming this machine's system and hardware word
// (uname) and `language` (may be empty): "Mozilla/5.0 (X11; U; Linux x86_64; fr)
// AppleWebKit/531.9 (KHTML, like Gecko) QuenbyTarmo/2.6".
std::string formatUserAgent(std::string_view language);
// The user agent every request names when it is given none: the form above in "en",
// made once.
const std::string& defaultUserAgent();

// Writes the headers of `input` to `fields` in their order and answers the cache policy.
CachePolicy buildRequestHeaders(const RequestHeaderInput& input, HttpHeaderFields& fields);

// Calls `line(begin, length)` for each line of `text`: lines end at CR, LF or the end, and
// runs of CR and LF between lines are skipped, so no line carries a line end.
template <class Line>
void forEachHeaderLine(const char* text, Line&& line)
{
    if (!text)
        return;
    const char* p = text;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\r' && *end != '\n')
            ++end;
        line(p, size_t(end - p));
        p = end;
        while (*p == '\r' || *p == '\n')
            ++p;
    }
}

} // namespace vello
