// The request header builder, the request object's message and the response-header
// reading over arbitrary bytes: the first byte holds the builder's flags, the rest is
// split at NULs into a request header text, a context URL, a block of response header
// lines and a body chunk. No request field may carry a line end, and what the response
// reader keeps must come from its lines.
#include "net/http/CurlTransport.h"
#include "net/http/PlatformHttpRequest.h"
#include "net/http/RequestHeaders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace vello;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool hasLineEnd(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    std::vector<std::string> parts(4);
    size_t part = 0;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && part + 1 < parts.size())
            ++part;
        else
            parts[part] += char(data[i]);
    }
    const std::string& headerText = parts[0];
    const std::string& contextUrl = parts[1];

    RequestHeaderInput input;
    input.headerText = (flags & 1) ? headerText.c_str() : nullptr;
    input.hasPostData = flags & 2;
    input.contentTypeWithoutBody = flags & 4;
    input.amfBody = flags & 8;
    input.useCache = flags & 16;
    input.hasContext = flags & 32;
    input.calloutAllowsReferer = flags & 64;
    input.contextUrl = contextUrl.c_str();
    input.requestUrl = (flags & 128) ? "https://server/data" : "http://server/data";
    HttpHeaderFields fields;
    buildRequestHeaders(input, fields);
    for (const auto& [name, value] : fields.fields())
        check(!hasLineEnd(name) && !hasLineEnd(value));
    check(fields.find("User-Agent") && fields.find(kVersionHeaderName));

    PlatformHttpRequest request;
    request.setServer("127.0.0.1", 80, flags & 128);
    request.prepare("/path", headerText.c_str(), int32_t(flags), "POST");

    ResponseHeadReader reader;
    size_t start = 0;
    const std::string& block = parts[2];
    while (start <= block.size()) {
        const size_t end = block.find('\n', start);
        const std::string_view line(block.data() + start, (end == std::string::npos ? block.size() : end) - start);
        if (reader.read(line) == ResponseHeadReader::Line::Complete) {
            const HttpResponseHead& head = reader.head();
            check(head.status >= 0 && head.status <= 999);
            std::string lines;
            std::string location;
            PlatformHttpRequest::headerLines(head, lines, location);
            for (const auto& [name, value] : head.headerFields)
                check(!hasLineEnd(name) && !hasLineEnd(value) && lines.find(name) != std::string::npos);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    const std::string& chunk = parts[3];
    const int32_t status = PlatformHttpRequest::statusAfterContinue(
        100, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    check(status >= 0 && status <= 999);
    return 0;
}
