#include "text/layout/FallbackTable.h"

#include "text/layout/CharacterProperties.h"
#include "text/layout/CoreServices.h"
#include "text/layout/Locale.h"

#include <cstring>
#include <new>

namespace cts {

namespace {

constexpr uint32_t kUnitFallback = 54;

struct GroupRange {
    uint32_t first;
    uint32_t last;
    uint8_t group;
};

// Sorted by first code point.
const GroupRange kGroupRanges[] = {
    {0x0000, 0x036F, 0}, {0x0370, 0x03FF, 1}, {0x0400, 0x052F, 2}, {0x0590, 0x05FF, 5},
    {0x0600, 0x06FF, 6}, {0x0750, 0x077F, 6}, {0x0E00, 0x0E7F, 20}, {0x0E80, 0x0EFF, 21},
    {0x1D00, 0x1EFF, 0}, {0x1F00, 0x1FFF, 1}, {0x2000, 0x206F, 44}, {0x2070, 0x20CF, 45},
    {0x20D0, 0x20FF, 46}, {0x2100, 0x218F, 45}, {0x2190, 0x21FF, 46}, {0x2200, 0x22FF, 47},
    {0x2300, 0x243F, 46}, {0x2440, 0x245F, 48}, {0x2460, 0x24FF, 60}, {0x2500, 0x27BF, 46},
    {0x27C0, 0x27EF, 47}, {0x27F0, 0x27FF, 46}, {0x2900, 0x297F, 46}, {0x2980, 0x2AFF, 47},
    {0x2B00, 0x2BFF, 46}, {0x2C60, 0x2C7F, 0}, {0x2C80, 0x2CFF, 1}, {0x2DE0, 0x2DFF, 2},
    {0x2E00, 0x2E7F, 44}, {0x2E80, 0x2EFF, 52}, {0x2F00, 0x2FEF, 53}, {0x3000, 0x303F, 55},
    {0x3040, 0x30FF, 56}, {0x3100, 0x312F, 57}, {0x3190, 0x319F, 58}, {0x31A0, 0x31BF, 57},
    {0x31F0, 0x31FF, 56}, {0x3220, 0x325F, 60}, {0x3280, 0x33FF, 60}, {0x3400, 0x4DBF, 61},
    {0x4E00, 0x9FFF, 61}, {0xA640, 0xA6FF, 2}, {0xA720, 0xA7FF, 0}, {0xF900, 0xFAFF, 61},
    {0xFB00, 0xFB0F, 0}, {0xFB1D, 0xFB4F, 5}, {0xFB50, 0xFE0F, 6}, {0xFE20, 0xFE2F, 0},
    {0xFE30, 0xFE6F, 55}, {0xFE70, 0xFEFF, 6}, {0xFF00, 0xFF9F, 55}, {0xFFE0, 0xFFEF, 55},
    {0x10190, 0x101CF, 45}, {0x1D400, 0x1EFFF, 47}, {0x20000, 0xFFFFFFFF, 96},
};

const LocaleRecord* chainStart(const LocaleRecord* locale)
{
    return locale ? locale : defaultLocale();
}

} // namespace

uint32_t charGroup(uint32_t cp)
{
    size_t lo = 0;
    size_t hi = sizeof(kGroupRanges) / sizeof(kGroupRanges[0]);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (cp < kGroupRanges[mid].first)
            hi = mid;
        else if (cp > kGroupRanges[mid].last)
            lo = mid + 1;
        else
            return kGroupRanges[mid].group;
    }
    return kCharGroupNone;
}

FallbackTable* FallbackTable::create(Allocator* allocator, ErrorCell* err, CoreServices* owner)
{
    void* block = allocateBytes(allocator, sizeof(FallbackTable));
    if (!block) {
        setError(err, errorCode(1, kUnitFallback, kErrorMemory));
        return nullptr;
    }
    auto* table = new (block) FallbackTable;
    table->allocator = allocator;
    table->owner = owner;
    return table;
}

void FallbackTable::destroy(FallbackTable* table, void (*entryCallback)(FallbackEntry* entry))
{
    if (!table)
        return;
    Allocator* allocator = table->allocator;
    auto freeList = [&](FallbackNode* node) {
        while (node) {
            FallbackEntry* entry = node->entries;
            while (entry) {
                FallbackEntry* next = entry->next;
                if (entryCallback)
                    entryCallback(entry);
                releaseBytes(allocator, entry->name);
                releaseBytes(allocator, entry);
                entry = next;
            }
            FallbackNode* next = node->next;
            releaseBytes(allocator, node);
            node = next;
        }
    };
    for (FallbackNode* list : table->byScript)
        freeList(list);
    for (FallbackNode* list : table->byGroup)
        freeList(list);
    table->~FallbackTable();
    releaseBytes(allocator, table);
}

const FallbackNode* FallbackTable::findNode(const FallbackNode* list, const LocaleRecord* locale)
{
    for (; list; list = list->next) {
        if (list->locale == locale)
            return list;
    }
    return nullptr;
}

void FallbackTable::addForScript(ErrorCell* err, uint32_t script, const LocaleRecord* locale, const char* name)
{
    if (script >= kFallbackScripts)
        return;
    add(err, &byScript[script], locale, name);
}

void FallbackTable::addForGroup(ErrorCell* err, uint32_t group, const LocaleRecord* locale, const char* name)
{
    if (group >= kCharGroups)
        return;
    add(err, &byGroup[group], locale, name);
}

void FallbackTable::add(ErrorCell* err, FallbackNode** list, const LocaleRecord* locale, const char* name)
{
    locale = chainStart(locale);
    auto* node = const_cast<FallbackNode*>(findNode(*list, locale));
    if (!node) {
        node = static_cast<FallbackNode*>(allocateBytes(allocator, sizeof(FallbackNode)));
        if (!node) {
            setError(err, errorCode(2, kUnitFallback, kErrorMemory));
            return;
        }
        *node = FallbackNode{locale, nullptr, *list};
        *list = node;
    }
    uint32_t length = static_cast<uint32_t>(std::strlen(name));
    auto* entry = static_cast<FallbackEntry*>(allocateBytes(allocator, sizeof(FallbackEntry)));
    auto* units = static_cast<uint16_t*>(allocateBytes(allocator, (length ? length : 1) * sizeof(uint16_t)));
    if (!entry || !units) {
        releaseBytes(allocator, entry);
        releaseBytes(allocator, units);
        setError(err, errorCode(3, kUnitFallback, kErrorMemory));
        return;
    }
    for (uint32_t i = 0; i < length; ++i)
        units[i] = static_cast<uint8_t>(name[i]);
    *entry = FallbackEntry{units, length, nullptr};
    FallbackEntry** tail = &node->entries;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
}

void installFallbacks(FallbackTable* table, ErrorCell* err)
{
    const LocaleRecord* root = defaultLocale();
    const char* const times = "Times New Roman";
    const char* const unicodeMs = "Arial Unicode MS";
    for (uint32_t script : {kScriptArabic, kScriptCyrillic, kScriptGreek, kScriptHebrew, kScriptLatin})
        table->addForScript(err, script, root, times);
    table->addForScript(err, kScriptHangul, root, "AppleGothic");
    table->addForScript(err, kScriptHangul, root, times);
    constexpr uint32_t kArmenian = 2;
    constexpr uint32_t kGeorgian = 17;
    constexpr uint32_t kLao = 34;
    table->addForScript(err, kArmenian, root, unicodeMs);
    table->addForScript(err, kGeorgian, root, unicodeMs);
    table->addForScript(err, kScriptThai, root, "Thonburi");
    table->addForScript(err, kScriptThai, root, unicodeMs);
    table->addForScript(err, kLao, root, unicodeMs);

    for (uint32_t group : {0u, 1u, 2u, 5u, 6u})
        table->addForGroup(err, group, root, times);
    table->addForGroup(err, 20, root, "Thonburi");
    table->addForGroup(err, 20, root, unicodeMs);
    table->addForGroup(err, 21, root, unicodeMs);

    for (uint32_t group : {44u, 45u, 46u, 47u, 60u, 56u, 55u, 61u, 96u, 52u}) {
        for (const char* chinese : {"zh_HK", "zh_TW", "zh_MO"})
            table->addForGroup(err, group, findLocale(chinese), "Heiti TC");
        table->addForGroup(err, group, findLocale("zh_CN"), "Heiti SC");
        table->addForGroup(err, group, findLocale("ja"), "Hiragino Kaku Gothic ProN");
        table->addForGroup(err, group, findLocale("ja"), "Heiti J");
        table->addForGroup(err, group, findLocale("ko"), "AppleGothic");
        table->addForGroup(err, group, findLocale("ko"), "Heiti K");
        for (const char* name : {times, "Heiti TC", "Heiti SC", "Hiragino Kaku Gothic ProN"})
            table->addForGroup(err, group, root, name);
    }
    table->addForGroup(err, 57, findLocale("zh_CN"), "Heiti SC");
    table->addForGroup(err, 57, root, "Heiti TC");
    table->addForGroup(err, 58, root, "Hiragino Kaku Gothic ProN");
    table->addForGroup(err, 53, root, "Hiragino Kaku Gothic ProN");
    for (uint32_t group : {6u, 48u, 45u, 44u, 47u, 46u, 60u})
        table->addForGroup(err, group, root, unicodeMs);
}

FallbackIterator* FallbackIterator::open(FallbackTable* table, uint32_t script, uint32_t cp,
                                         const LocaleRecord* locale, ErrorCell* err)
{
    void* block = allocateBytes(table->allocator, sizeof(FallbackIterator));
    if (!block) {
        setError(err, errorCode(4, kUnitFallback, kErrorMemory));
        return nullptr;
    }
    auto* iterator = new (block) FallbackIterator;
    iterator->m_table = table;
    iterator->m_script = script;
    iterator->m_group = charGroup(cp);
    iterator->m_locale = chainStart(locale);
    iterator->m_nextLocale = iterator->m_locale;
    iterator->m_phase = script < kFallbackScripts ? 0 : 1;
    iterator->advance();
    return iterator;
}

void FallbackIterator::close(FallbackIterator* iterator)
{
    if (!iterator)
        return;
    Allocator* allocator = iterator->m_table->allocator;
    iterator->~FallbackIterator();
    releaseBytes(allocator, iterator);
}

const FallbackNode* FallbackIterator::currentList() const
{
    if (m_phase == 0)
        return m_table->byScript[m_script];
    if (m_phase == 1 && m_group < kCharGroups)
        return m_table->byGroup[m_group];
    return nullptr;
}

void FallbackIterator::advance()
{
    if (m_entry)
        m_entry = m_entry->next;
    while (!m_entry && m_phase < 2) {
        if (!m_nextLocale) {
            // The script's list is through: the chain restarts on the group's.
            ++m_phase;
            m_nextLocale = m_locale;
            continue;
        }
        const FallbackNode* node = FallbackTable::findNode(currentList(), m_nextLocale);
        m_nextLocale = parentLocale(m_nextLocale);
        if (node)
            m_entry = node->entries;
    }
}

const uint16_t* FallbackIterator::currentName(uint32_t* length) const
{
    *length = m_entry ? m_entry->length : 0;
    return m_entry ? m_entry->name : nullptr;
}

Font* FallbackIterator::next(ErrorCell* err)
{
    if (!m_entry)
        return nullptr;
    const FallbackEntry* entry = m_entry;
    advance();
    CoreServices* services = m_table->owner;
    if (!services || !services->fontRequest)
        return nullptr;
    return services->fontRequest(services->fontRequestContext, err, entry->name, entry->length, false, false);
}

} // namespace cts
