// The framing of XML-socket messages as the older engine receives them: each message is
// the bytes of its text followed by one zero byte, with no length and no other framing;
// any zero byte ends a message. Player-free, so that it is fuzzed alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vello {

// A whole message's bytes as the text delivered: below SWF 6 as they are; from 6 on a
// UTF-16 text after its byte-order mark (FE FF big-endian, FF FE little-endian) to UTF-8,
// else the system code page's text to UTF-8 while `useCodePage` is on, else as they are.
std::string decodeXmlSocketMessage(std::string_view bytes, int swfVersion, bool useCodePage);

// Cuts received bytes into messages: non-zero bytes go on `message` (the start of the
// message not yet complete, kept between calls), each zero byte completes it and
// `deliver` gets its decoded text.
void collectXmlSocketMessages(std::string& message, const uint8_t* data, size_t length, int swfVersion,
                              bool useCodePage, const std::function<void(const std::string& text)>& deliver);

} // namespace vello
