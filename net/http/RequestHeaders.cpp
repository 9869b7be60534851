#include "net/http/RequestHeaders.h"

#include "net/http/AsciiText_p.h"
#include "net/http/HttpHeaders.h"

#include "platform/Device.h"

#include <string_view>

namespace vello {

namespace {

using http_detail::foldLower;
using http_detail::withoutLineEnds;

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldLower(a[i]) != foldLower(b[i]))
            return false;
    }
    return true;
}

// Headers that ask for part of a resource or for its state against a cached copy: a
// request naming one must not be answered from a cache.
bool isConditionalHeader(std::string_view name)
{
    for (const char* conditional :
         {"If-None-Match", "If-Modified-Since", "If-Match", "If-Range", "If-Unmodified-Since", "Range"}) {
        if (equalsNoCase(name, conditional))
            return true;
    }
    return false;
}

} // namespace

HttpHeaderFields::Field* HttpHeaderFields::findField(const std::string& name)
{
    for (Field& field : m_fields) {
        if (equalsNoCase(field.first, name))
            return &field;
    }
    return nullptr;
}

void HttpHeaderFields::setHeader(const std::string& name, const std::string& value)
{
    const std::string kept = withoutLineEnds(name);
    if (Field* field = findField(kept))
        field->second = withoutLineEnds(value);
    else
        m_fields.emplace_back(kept, withoutLineEnds(value));
}

void HttpHeaderFields::addHeader(const std::string& name, const std::string& value)
{
    const std::string kept = withoutLineEnds(name);
    if (Field* field = findField(kept))
        field->second += ", " + withoutLineEnds(value);
    else
        m_fields.emplace_back(kept, withoutLineEnds(value));
}

const std::string* HttpHeaderFields::find(const std::string& name) const
{
    for (const Field& field : m_fields) {
        if (equalsNoCase(field.first, name))
            return &field.second;
    }
    return nullptr;
}

std::string formatUserAgent(std::string_view language)
{
    // The system's own words stand where a phone's platform text would: the window
    // system, the encryption grade, then the system and its hardware.
    const platform::DeviceConfig machine = platform::DeviceConfig::fromMachine();
    std::string agent = "Mozilla/5.0 (X11; U; ";
    agent += machine.systemName;
    agent += ' ';
    agent += machine.model;
    agent += "; ";
    agent += language;
    agent += ") AppleWebKit/531.9 (KHTML, like Gecko) ";
    agent += kUserAgentProduct;
    return agent;
}

const std::string& defaultUserAgent()
{
    static const std::string agent = formatUserAgent("en");
    return agent;
}

CachePolicy buildRequestHeaders(const RequestHeaderInput& input, HttpHeaderFields& fields)
{
    bool useCache = input.useCache;
    std::string keptReferer;
    bool refererKept = false;
    if (input.headerText) {
        bool first = true;
        forEachHeaderLine(input.headerText, [&](const char* line, size_t length) {
            const std::string_view text(line, length);
            if (first) {
                first = false;
                if ((input.hasPostData || input.contentTypeWithoutBody) && !text.empty())
                    fields.setHeader("Content-Type", std::string(text));
                return;
            }
            const size_t colon = text.find(':');
            if (colon == std::string_view::npos)
                return;
            const std::string_view name = text.substr(0, colon);
            std::string_view value = text.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            if (useCache && isConditionalHeader(name))
                useCache = false;
            if (equalsNoCase(name, "Referer")) {
                keptReferer = std::string(value);
                refererKept = true;
                return;
            }
            fields.addHeader(std::string(name), std::string(value));
        });
    } else if (input.hasPostData) {
        fields.setHeader("Content-Type", input.amfBody ? "application/x-amf" : "application/x-www-form-urlencoded");
    }
    fields.setHeader("User-Agent", input.userAgent.empty() ? defaultUserAgent() : input.userAgent);
    if (input.hasContext) {
        if (refererKept && input.calloutAllowsReferer)
            fields.setHeader("Referer", keptReferer);
        else if (input.contextUrl && isNetworkOrAppUrl(input.requestUrl.c_str(), input.contextUrl))
            fields.setHeader("Referer", input.contextUrl);
    }
    fields.setHeader(kVersionHeaderName, kVersionHeaderValue);
    return useCache ? CachePolicy::UseProtocol : CachePolicy::ReloadIgnoringCache;
}

} // namespace vello
