#include "shell/ios/AppUrls.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace runtime {

namespace {

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

} // namespace

std::optional<std::string> normalisedAppUrl(std::string_view url)
{
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string scheme = lowerCase(url.substr(0, colon));
    const std::string_view path = url.substr(colon + 1);
    if ((scheme != "app" && scheme != "app-storage") || !path.starts_with('/'))
        return std::nullopt;
    std::vector<std::string_view> steps;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view step = path.substr(start, end - start);
        if (step == "..") {
            if (steps.empty())
                return std::nullopt;
            steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        start = end + 1;
    }
    std::string normalised = scheme + ":";
    for (const std::string_view step : steps) {
        normalised += '/';
        normalised += step;
    }
    if (steps.empty() || path.ends_with('/') || path.ends_with("/.") || path.ends_with("/.."))
        normalised += '/';
    return normalised;
}

std::optional<std::string> resolvedAppUrl(std::string_view url, std::string_view base)
{
    if (url.find(':') != std::string_view::npos)
        return std::nullopt;
    const size_t cut = url.starts_with('/') ? base.find(':') : base.rfind('/');
    if (cut == std::string_view::npos)
        return std::nullopt;
    const size_t queryStart = std::min(url.find('?'), url.size());
    std::optional<std::string> resolved =
        normalisedAppUrl(std::string(base.substr(0, cut + 1)) + std::string(url.substr(0, queryStart)));
    if (resolved)
        *resolved += url.substr(queryStart);
    return resolved;
}

} // namespace runtime
