// What the process-wide globals keep for the glyph renderer: the front, published once
// made, and the recursive lock of its own that serialises its creation, its caches, the
// frame's ageing, the script settings calls and its deletion. The glyph path never takes
// the mixer's lock, so a drawing never waits on a mixing pass.
#pragma once

#include "memory/CriticalSection.h"

#include <atomic>

namespace saffron {

class Vavuviz;

struct GlyphGlobals {
    GlyphGlobals() = default;
    GlyphGlobals(const GlyphGlobals&) = delete;
    GlyphGlobals& operator=(const GlyphGlobals&) = delete;
    // Deletes the front when it is still there.
    ~GlyphGlobals();

    // Stored with release order under `lock`, read with acquire order without it.
    std::atomic<Vavuviz*> front{nullptr};
    Gelmo::PlatformCriticalSection lock;
};

} // namespace saffron
