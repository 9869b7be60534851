// Whether a movie file can start: what the intake needs before it can show a first frame
// (a SWF signature, a version, a length, and the frame rectangle, rate and count at the
// start of the body, inflated for a compressed movie), checked on the whole file before
// a player is made, so that a file that is no movie is refused with its reason rather
// than played as an empty stage. A movie whose header is sound and whose body is damaged
// further on passes: it plays what it has.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vello {

// Why the file cannot start as a movie ("not a SWF movie", "truncated header",
// "compressed body is damaged", ...), or none.
std::optional<std::string> movieFileProblem(std::span<const uint8_t> file);

} // namespace vello
