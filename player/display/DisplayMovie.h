// A movie as the display list knows it, over what the bitmap store asks of it: the header
// facts placement, bounds, hit tests and the stage read (the version, the script
// generation, the frame rectangle, the frames loaded), its security context, and what it
// is asked for: its version in force, its dictionary's records and its script
// environment. The movie (`ScriptPlayer`) derives from it beside its root timeline, which
// `movieTimeline` answers; a character record's `movie` is this face of the movie that
// defined it.
#pragma once

#include "player/bitmaps/BitmapMovie.h"
#include "render/software/Geometry.h"

#include <cstdint>

namespace ovrik {
class PlayerToplevel;
}

namespace saffron {
class CSMTables;
}

namespace vello {

class DisplayTimeline;
class SecurityContext;
struct SCharacter;

class DisplayMovie : public BitmapMovie {
public:
    // The movie's own root timeline.
    virtual DisplayTimeline* movieTimeline() = 0;
    // The SWF version in force: the header's; before the header, that of the root
    // object's parent when above 5, else 0; without a parent 10.
    virtual int32_t getSwfVersion() const = 0;
    // The record of an id, forwarding records followed; null when the id is undefined.
    virtual SCharacter* findCharacter(uint16_t id) const = 0;
    // A new record at the head of its chain; null when the id is already defined.
    virtual SCharacter* createCharacter(uint16_t id) = 0;
    // The toplevel of the movie's domain, the player's virtual machine made first when
    // it has none; null when no virtual machine can be made.
    virtual ovrik::PlayerToplevel* startAvm() = 0;

    render::SRECT frameSize{};
    int32_t swfVersion = 0;
    int32_t framesLoaded = -1;
    bool actionScript3 = false;
    // New timelines in this movie are owned by the nearest ancestor movie without the flag.
    bool ownerSearch = false;
    // The movie's security context (null until its load gives it one).
    SecurityContext* securityContext = nullptr;
    // The text rendering settings of the movie, which the movie's reset restores: the
    // anti-alias override (1 on, 0 off, 999 each text's own), the adaptive distance-field
    // level (3, 4 or 7) and the movie's own cutoff tables (owned, made on first use).
    int32_t m_textAntiAliasType = 999;
    int32_t m_textMaxLevel = 4;
    saffron::CSMTables* m_csmTables = nullptr;

protected:
    DisplayMovie() = default;
    // A movie goes as its timeline, never through this face.
    ~DisplayMovie() = default;
};

} // namespace vello
