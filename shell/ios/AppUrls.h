// The "app:" and "app-storage:" URLs the security callout writes out and composes from
// script URLs: plain text work, so that it is tested and fuzzed on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// "app:" or "app-storage:" (any case) followed by a path, composed into one URL: the
// scheme in lower case, "." steps dropped, ".." steps taken back; none when a ".." would
// climb above the application's or the storage's root, or the text is no such URL.
std::optional<std::string> normalisedAppUrl(std::string_view url);
// `url` resolved against `base`, an app URL: none when `url` has a scheme of its own
// (a ':') or the result climbs out; a "/" URL is taken from the base's root, any other
// from the base's folder; the query of `url` (from its first '?') is kept as it is.
std::optional<std::string> resolvedAppUrl(std::string_view url, std::string_view base);

} // namespace runtime
