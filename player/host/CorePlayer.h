// The player object. It grows with the player's services: so far it holds the
// collector its types allocate from and the one shared empty text, offers the player's
// stateless number and text conversions, and is the sound decoders' decompressor entry.
#pragma once

#include "player/core/StringRep16.h"

#include "memory/GCRoot.h"

#include <cstdint>
#include <memory>

namespace media {
class CSoundDecomp;
}

namespace Gelmo {
class GC;
}

namespace vello {

class CorePlayer {
public:
    // A bare player over a collector, with its empty text made: what tests use until the
    // player's own construction exists. Installs numberToText as the 8-bit strings'
    // number conversion.
    explicit CorePlayer(Gelmo::GC* gc);
    virtual ~CorePlayer();

    CorePlayer(const CorePlayer&) = delete;
    CorePlayer& operator=(const CorePlayer&) = delete;

    Gelmo::GC* gc() const { return m_gc; }
    // The shared empty representation every empty result is.
    StringRep16* emptyString() const { return m_emptyString; }

    // Text to a 32-bit integer in radix 2..36 after blanks and one sign; digits
    // accumulate wrapping. Without strict the digits stop at the first non-digit; with
    // it any non-digit fails. True when a digit was read; out untouched on failure.
    static bool parseIntRadix(const char* text, int32_t& out, int radix, bool strict);
    // A new heap text (freeCString) in radix 2..36, lower-case digits and a leading '-';
    // null for another radix.
    static char* intToString(int32_t value, int radix);
    // NaN and the infinities give 0; others the integer part modulo 2^32.
    static uint32_t toUint32(double x);
    // The split point of a variable path ("a.b:c"), or null.
    const char* findPathSeparator(const char* path) const;

    // A new decompressor for a format code (the sound's format word masked with 0xfff0):
    // the platform's own when it offers one, else the portable one; null when the code has
    // none. Every user that decodes sound asks here.
    std::unique_ptr<media::CSoundDecomp> createSoundDecomp(uint32_t formatCode);

protected:
    // The platform's decompressor for a code; this platform offers none.
    virtual std::unique_ptr<media::CSoundDecomp> platformSoundDecomp(uint32_t formatCode);

private:
    Gelmo::GC* m_gc;
    StringRep16* m_emptyString = nullptr;
    // Keeps the empty representation alive: the player is not a collected object.
    Gelmo::GCRoot m_emptyStringRoot;
};

} // namespace vello
