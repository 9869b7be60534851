// The player core's fixed tables: the interned constant names, the API versions of the
// player-global library and the player's error texts.
#pragma once

#include "vm/core/ApiVersion.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovrik {

// The constant names the player interns at start-up, by index (16 is "enterFrame").
// Some names occur twice; each index keeps its own slot.
inline constexpr size_t kPlayerStringCount = 367;
// The name at `index`, below kPlayerStringCount.
const char* playerStringText(size_t index);

// The API versions of the player-global library: 660 to 673.
inline constexpr int32_t kFirstPlayerApiVersion = 660;
inline constexpr int32_t kPlayerApiVersionCount = 14;
inline constexpr size_t kVersionedUriCount = 35;
// The package URIs whose names are versioned, the empty (public) one first.
std::vector<std::string> playerVersionedUris();
// Per version, the mask of the versions compatible with it (bit i: version 660 + i).
std::vector<ApiMask> playerApiCompatibility();

// The player's error texts: templates with "%1" to "%6", by error id, in the message
// language `language` (0 is "en", the only one). Null for an id the table lacks.
inline constexpr size_t kPlayerErrorCount = 283;
const char* playerErrorText(int32_t id, int32_t language);
// The language codes of the message languages, by index.
inline constexpr const char* kPlayerMessageLanguages[] = {"en"};

} // namespace ovrik
