#include "text/layout/CoreServices.h"

#include "text/layout/DeviceFontCache.h"
#include "text/layout/FallbackTable.h"
#include "text/layout/Font.h"
#include "text/layout/FontSource.h"

#include "memory/SystemAlloc.h"

#include <new>

namespace cts {
namespace {

CoreServices::GlyphRecordHooks& glyphRecordHooks()
{
    static CoreServices::GlyphRecordHooks hooks;
    return hooks;
}

// Drops the table data of every device font the cache holds.
void purgeDeviceFontTables(DeviceFontCache* cache)
{
    DeviceFontCache::purge(cache);
}

} // namespace

void EngineBusyGuard::acquire(bool noWait)
{
    m_lock.section->enter();
    for (;;) {
        if (!*m_lock.busy) {
            *m_lock.busy = true;
            m_holding = true;
            break;
        }
        if (noWait)
            break;
        m_lock.condition->wait(*m_lock.section, Gelmo::Condition::kForever);
    }
    m_lock.section->leave();
}

void EngineBusyGuard::release()
{
    if (!m_holding)
        return;
    m_lock.section->enter();
    *m_lock.busy = false;
    m_lock.condition->broadcast(*m_lock.section);
    m_holding = false;
    m_lock.section->leave();
}

void CoreServices::CustomOOMCallback::statusChanged(Gelmo::MemoryStatus, Gelmo::MemoryStatus to)
{
    if (to != Gelmo::MemoryStatus::ReleaseRequest || !lock)
        return;
    // Line creation holds the guard for its whole run; a purge then would pull tables
    // from under it, so a busy engine keeps its caches.
    EngineBusyGuard guard(*lock);
    guard.acquire(true);
    if (guard.holding())
        purgeDeviceFontTables(oomCallbackTarget);
    guard.release();
}

void CoreServices::setGlyphRecordHooks(const GlyphRecordHooks& hooks)
{
    glyphRecordHooks() = hooks;
}

CoreServices* CoreServices::make(ErrorCell* err, const EngineLock& lock, vello::CorePlayer* owner)
{
    void* block = Gelmo::systemAlloc(sizeof(CoreServices), Gelmo::AllocFlags::Zero);
    auto* record = new (block) CoreServices;
    record->allocator = sizeClassAllocator();
    record->engineLock = lock;
    ErrorCell unwatched = 0;
    ErrorCell* cell = err ? err : &unwatched;
    record->deviceFontCache = DeviceFontCache::create(&record->allocator, cell);
    record->fontRequest = DeviceFontCache::fontByName;
    record->fontRequestContext = record->deviceFontCache;
    record->oomCallback.oomCallbackTarget = record->deviceFontCache;
    record->oomCallback.lock = &record->engineLock;
    if (Gelmo::GCHeap* heap = Gelmo::GCHeap::instance())
        heap->addOOMCallback(&record->oomCallback);
    record->owner = owner;
    // The lists themselves are installed by the platform's half when the device record
    // is made.
    record->fallbackTable = FallbackTable::create(&record->allocator, cell, record);
    return record;
}

void CoreServices::destroy(CoreServices* record)
{
    if (!record)
        return;
    if (record->builtinGlyphRecord && glyphRecordHooks().release)
        glyphRecordHooks().release(record->builtinGlyphRecord);
    record->builtinGlyphRecord = nullptr;
    if (record->builtinFont)
        fontSetClientData(record->builtinFont, nullptr, nullptr);
    fontClose(record->builtinFont);
    record->builtinFont = nullptr;
    if (record->builtinFontSource)
        record->builtinFontSource->destroy(record->builtinFontSource);
    record->builtinFontSource = nullptr;
    // The callback goes first: a purge must not meet a cache being freed.
    if (Gelmo::GCHeap* heap = Gelmo::GCHeap::instance())
        heap->removeOOMCallback(&record->oomCallback);
    FallbackTable::destroy(record->fallbackTable);
    record->fallbackTable = nullptr;
    DeviceFontCache::destroy(record->deviceFontCache);
    record->deviceFontCache = nullptr;
    record->fontRequestContext = nullptr;
    record->oomCallback.oomCallbackTarget = nullptr;
    record->~CoreServices();
    Gelmo::systemFree(record);
}

void CoreServices::disposeGlobal(CoreServices*& slot)
{
    destroy(slot);
    slot = nullptr;
}

Font* CoreServices::getBuiltinFont(ErrorCell* err)
{
    if (builtinFont)
        return builtinFont;
    if (!builtinFontSource)
        builtinFontSource = createBuiltinFontSource(&allocator, err);
    if (!builtinFontSource)
        return nullptr;
    builtinFont = fontOpen(&allocator, err, builtinFontSource, 0);
    if (builtinFont && glyphRecordHooks().make) {
        builtinGlyphRecord = glyphRecordHooks().make(*this, builtinFont);
        fontSetClientData(builtinFont, builtinGlyphRecord, nullptr);
    }
    return builtinFont;
}

void addFontReference(FontReferenceList& list, const Font* font)
{
    if (fontSourceKind(font) == kFontSourceSystem)
        return;
    void* record = fontClientData(font);
    if (list.indexOf(record) < 0)
        list.add(record);
}

} // namespace cts
