// Text pieces of a stream's quality-of-service line.
#pragma once

#include <cstdint>
#include <string>

namespace vello {

// "h264,h264_profile=P(name),h264_level=L(level text)".
std::string h264CodecName(int32_t profile, int32_t level);
// The URL without the password of its user part: "rtmp://user:pw@host/a" gives
// "rtmp://user@host/a".
std::string redactUrlPassword(const std::string& url);

} // namespace vello
