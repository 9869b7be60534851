// The player object. It grows with the player's services: so far it holds the
// collector its types allocate from and the one shared empty text, offers the player's
// stateless number and text conversions, and is the sound decoders' decompressor entry.
#pragma once

#include "player/core/StringRep16.h"
#include "player/host/PlayerStandIns.h"

#include "memory/GCRoot.h"

#include <array>
#include <cstdint>
#include <memory>

namespace media {
class CSoundDecomp;
}

namespace Gelmo {
class GC;
}

namespace ovrik {
class AvmCore;
}

namespace vello {

class CoreGlobals;
class PlayerEntryScope;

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

    // --- The globals, the entry protocol and the pending actions ---

    // A player of the globals: takes a reference on them and joins their player list;
    // its destruction leaves the list and drops the reference.
    CorePlayer(CoreGlobals* globals, Gelmo::GC* gc);

    CoreGlobals* globals() const { return m_globals; }
    ovrik::AvmCore* avmCore() const { return m_avmCore; }
    // The player's virtual machine core, entered by every entry once attached.
    void attachAvmCore(ovrik::AvmCore* core) { m_avmCore = core; }
    // The collector made for this player, which dies with it.
    void adoptCollector(std::unique_ptr<Gelmo::GC> gc);
    // An address in the frame of the call that made the player.
    void setCreationStackAddress(const void* address) { m_creationStackAddress = address; }
    const void* creationStackAddress() const { return m_creationStackAddress; }

    // After an out-of-memory abort, whether this entry is the one that must tear the
    // player down: the heap has aborted, no teardown started, and the calling thread is
    // outside every heap entry.
    bool shouldDestroyAfterAbort() const;
    // Sets m_beingDestroyed and deletes the player inside a heap entry of its own.
    void destroyAfterAbort();
    // Deletes the player (its shutdown included); follows shutdown among the player's
    // virtual operations.
    virtual void destroy();
    // The same; a null player is ignored.
    static void destroy(CorePlayer* player);
    bool beingDestroyed() const { return m_beingDestroyed; }

    // The player's entry scope calls these around the work of every entry.
    void enterHook(PlayerEntryScope*) {}
    void leaveHook(PlayerEntryScope*) {}

    // Empties the four action lists, in order (those that exist).
    void clearActionLists();
    // Discards the actions queued for after the frame, unless the host has actions of
    // its own pending. The result means nothing to callers.
    bool abortPendingActions(int reason);

    static constexpr size_t kActionListCount = 4;
    // The queues of actions to run after the frame: main, init and two more.
    std::array<std::unique_ptr<ActionList>, kActionListCount> m_actionLists;
    // The two current target movies, the target index and the root movie.
    std::array<ScriptPlayer*, 2> m_targetMovies{};
    int32_t m_targetIndex = -1;
    ScriptPlayer* m_rootMovie = nullptr;
    DoActionsManager m_doActions;

protected:
    // The platform's decompressor for a code; this platform offers none.
    virtual std::unique_ptr<media::CSoundDecomp> platformSoundDecomp(uint32_t formatCode);

private:
    // Declared first so that it dies last, after everything allocated from it.
    std::unique_ptr<Gelmo::GC> m_ownedGC;
    CoreGlobals* m_globals = nullptr;
    ovrik::AvmCore* m_avmCore = nullptr;
    const void* m_creationStackAddress = nullptr;
    bool m_beingDestroyed = false;

    Gelmo::GC* m_gc;
    StringRep16* m_emptyString = nullptr;
    // Keeps the empty representation alive: the player is not a collected object.
    Gelmo::GCRoot m_emptyStringRoot;
};

} // namespace vello
