// The text a URL stream checks for the URL that answered it (its working copy): what the
// load's target asked for decides its query, a wrapped "mhtml:" URL is checked as the URL
// it wraps, and a load served from the local cache is checked as the URL it stands for.
#pragma once

#include <string>

namespace vello {

// The working copy of `response`: cut at its first '?' and given the query ('?' and
// the rest) of `targetRequest` when that has one; a text starting with "mhtml:" (ASCII
// case ignored) is reduced to what follows, up to its first '!'; a cache source URL
// (not null) replaces the whole. Null texts read as empty.
std::string responseWorkingCopy(const char* response, const char* targetRequest, const char* cacheSource);

// The text up to its first '?'.
std::string withoutQuery(const std::string& url);

} // namespace vello
