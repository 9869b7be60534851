// Header blocks and response working copies over arbitrary bytes: the first byte chooses
// the block's kind and whether a cache source is given, the rest is split at NULs into the
// block text, a header name, a response URL and the target's request URL. Every query
// must stay inside its texts and keep the block's invariants.
#include "net/http/HttpHeaders.h"
#include "net/http/ResponseUrl.h"
#include "net/http/UrlResolution.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vello;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::string> splitAtNuls(const std::string& bytes, size_t count)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < count) {
        const size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            break;
        parts.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(bytes.substr(std::min(start, bytes.size())));
    parts.resize(count);
    return parts;
}

void checkBlock(const HttpHeaders& headers, const std::string& name)
{
    if (!headers.hasHeaders()) {
        check(headers.getHeaderList() == nullptr);
        return;
    }
    const std::string block = headers.text();
    check(!block.empty() && (block.back() == '\r' || block.back() == '\n'));
    std::string values;
    const bool found = headers.getValues(name.c_str(), values);
    check(found == !values.empty());
    // Each value is a piece of one line of the block, the separators aside.
    check(values.size() <= block.size() + 2 * block.size());
    size_t names = 0;
    size_t nameBytes = 0;
    for (std::unique_ptr<HttpHeaderName> list = headers.getHeaderList(); list; list = std::move(list->next)) {
        ++names;
        nameBytes += list->name.size() + 1;
    }
    check(nameBytes <= block.size());
    if (names == 0)
        check(headers.getHeaderList() == nullptr);
    const HttpHeaders copy(headers);
    check(std::strcmp(copy.text(), headers.text()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t options = data[0];
    const std::vector<std::string> parts =
        splitAtNuls(std::string(reinterpret_cast<const char*>(data + 1), size - 1), 4);
    const std::string& text = parts[0];
    const std::string& name = parts[1];
    const std::string& response = parts[2];
    const std::string& targetRequest = parts[3];

    for (int32_t kind = 0; kind < 3; ++kind)
        checkBlock(HttpHeaders(text.c_str(), kind), name);
    checkBlock(HttpHeaders(text.c_str(), int32_t(options >> 4) - 1), name);
    isNetworkOrAppUrl(response.c_str(), targetRequest.c_str());

    const char* const cacheSource = options & 1 ? name.c_str() : nullptr;
    const std::string copy = responseWorkingCopy(response.c_str(), targetRequest.c_str(), cacheSource);
    if (cacheSource)
        check(copy == name);
    else
        check(copy.size() <= response.size() + targetRequest.size());
    check(withoutQuery(copy).find('?') == std::string::npos);
    pathEscapesRoot(copy.c_str(), true);
    UrlResolution parsed;
    parsed.resolveRelative(copy.c_str(), nullptr, false);
    check(std::strlen(parsed.m_url.c_str()) == size_t(parsed.m_url.length()));
    return 0;
}
