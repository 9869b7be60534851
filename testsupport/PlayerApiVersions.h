// The API versions the player sets up, for tests and tools that read blocks as the
// player does: each version sees itself and the older ones, so a version's definitions
// are seen by it and the newer ones, and the empty URI is versioned (so the built-in
// `void` type is found from every version).
#pragma once

#include "vm/core/ApiVersion.h"
#include "vm/core/AvmCore.h"

#include <cstdint>
#include <vector>

namespace coretest {

inline constexpr int32_t kApiFirstVersion = 660;
inline constexpr int32_t kApiVersionCount = 14;
// The newest version, which the player reads its own blocks for.
inline constexpr ovrik::ApiMask kNewestApiMask = ovrik::ApiMask(1) << (kApiVersionCount - 1);

inline void setPlayerApiVersions(ovrik::AvmCore& core)
{
    const ovrik::ApiMask all = (ovrik::ApiMask(1) << kApiVersionCount) - 1;
    std::vector<ovrik::ApiMask> compatibility;
    for (int32_t k = 0; k < kApiVersionCount; ++k)
        compatibility.push_back(all & ~((ovrik::ApiMask(1) << k) - 1));
    core.setApiInfo(kApiFirstVersion, kApiVersionCount, {""}, std::move(compatibility));
}

} // namespace coretest
