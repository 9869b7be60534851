// Random texts through the app-URL composition: the bytes up to the first NUL are the
// URL, the rest the base. Whatever is answered is an "app:" or "app-storage:" URL whose
// path has no "." or ".." step left, and composing it again from its own folder changes
// nothing.
#include "shell/ios/AppUrls.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool hasDotStep(std::string_view path)
{
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view step = path.substr(start, end - start);
        if (step == "." || step == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// The answer ends with `query` (the URL's own, kept as it is); the rest is checked.
void checkAnswer(const std::optional<std::string>& answer, std::string_view query)
{
    if (!answer)
        return;
    check(answer->starts_with("app:/") || answer->starts_with("app-storage:/"));
    check(answer->ends_with(query));
    const std::string_view text(*answer);
    const std::string_view path = text.substr(0, text.size() - query.size());
    check(!hasDotStep(path.substr(path.find(':') + 1)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = std::min(input.find('\0'), input.size());
    const std::string url(input.substr(0, split));
    const std::string base(input.substr(std::min(split + 1, input.size())));

    const std::optional<std::string> normalised = runtime::normalisedAppUrl(url);
    checkAnswer(normalised, {});
    if (normalised)
        check(runtime::normalisedAppUrl(*normalised) == normalised);
    const std::string_view query = std::string_view(url).substr(std::min(url.find('?'), url.size()));
    checkAnswer(runtime::resolvedAppUrl(url, base), query);
    return 0;
}
