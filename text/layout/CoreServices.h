// The engine's process-wide services: the allocator interface, the device-font
// services, the locale fallback table and the built-in last-resort font, one record for
// the process; the engine busy lock that makes line creation exclusive; the
// out-of-memory callback that purges font caches only when it can take that lock
// without waiting; and the list through which text objects keep their embedded fonts.
//
// The player keeps the record, the lock, its condition and the busy flag in its globals
// and makes the record through `forPlayer`, which its own half defines; the engine half
// here makes and destroys the record and serves it.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"

#include "memory/Condition.h"
#include "memory/CriticalSection.h"
#include "memory/GCHeap.h"
#include "memory/List.h"

#include <cstdint>

namespace vello {
class CorePlayer;
}

namespace cts {

struct Font;
struct FontSource;
// The device-font cache (DeviceFontCache.h) and the locale fallback table (FallbackTable.h).
struct DeviceFontCache;
struct FallbackTable;

// The lock, condition and flag that the busy guard works over; the caller owns them.
struct EngineLock {
    Gelmo::PlatformCriticalSection* section = nullptr;
    Gelmo::PlatformCondition* condition = nullptr;
    bool* busy = nullptr;
};

// Holds the engine busy for one line creation (or one purge), across threads.
class EngineBusyGuard {
public:
    explicit EngineBusyGuard(const EngineLock& lock)
        : m_lock(lock)
    {
    }
    ~EngineBusyGuard() { release(); }
    EngineBusyGuard(const EngineBusyGuard&) = delete;
    EngineBusyGuard& operator=(const EngineBusyGuard&) = delete;

    // Marks the engine busy, waiting for another holder to release it unless `noWait`;
    // with `noWait` a busy engine is left alone and the guard does not hold.
    void acquire(bool noWait);
    void release();
    bool holding() const { return m_holding; }

private:
    EngineLock m_lock;
    bool m_holding = false;
};

struct CoreServices {
    using FontRequest = Font* (*)(DeviceFontCache* context, ErrorCell* err, const uint16_t* name, uint32_t count,
                                  bool bold, bool italic);

    // Asked by the heap to release memory: purges the device fonts' table caches, but
    // only when the engine lock can be taken without waiting.
    class CustomOOMCallback : public Gelmo::OOMCallback {
    public:
        void statusChanged(Gelmo::MemoryStatus from, Gelmo::MemoryStatus to) override;

        DeviceFontCache* oomCallbackTarget = nullptr;
        // The engine lock of the record's owner.
        const EngineLock* lock = nullptr;
    };

    // The glyph record of the built-in font is the renderer's: its maker and releaser
    // are installed by the player (none: the slot stays null and the font works
    // without it).
    struct GlyphRecordHooks {
        void* (*make)(CoreServices& services, Font* font) = nullptr;
        void (*release)(void* record) = nullptr;
    };
    static void setGlyphRecordHooks(const GlyphRecordHooks& hooks);

    FontRequest fontRequest = nullptr;
    DeviceFontCache* fontRequestContext = nullptr;
    Allocator allocator{};
    DeviceFontCache* deviceFontCache = nullptr;
    FallbackTable* fallbackTable = nullptr;
    FontSource* builtinFontSource = nullptr;
    Font* builtinFont = nullptr;
    void* builtinGlyphRecord = nullptr;
    // The player whose toplevel receives errors raised while the record is completed.
    vello::CorePlayer* owner = nullptr;
    CustomOOMCallback oomCallback;
    EngineLock engineLock;

    // The record of the player's globals, made on first use and stored there only once
    // complete (defined by the player's half).
    static CoreServices* forPlayer(vello::CorePlayer& player);

    // A new record over the size-class allocator with its callback registered with the
    // process heap; errors of its parts go to `err`.
    static CoreServices* make(ErrorCell* err, const EngineLock& lock, vello::CorePlayer* owner);
    // Releases the built-in font and its record, unregisters the callback, frees it.
    static void destroy(CoreServices* record);
    // Destroys the record a globals slot holds and clears the slot.
    static void disposeGlobal(CoreServices*& slot);

    // The built-in last-resort font, made on first use (source, font, glyph record);
    // null with `err` set when that fails.
    Font* getBuiltinFont(ErrorCell* err);
};

// A text object's embedded fonts: the client data of each embedded font it uses, once.
// Device fonts are not listed.
using FontReferenceList = Gelmo::List<void*>;
void addFontReference(FontReferenceList& list, const Font* font);

} // namespace cts
