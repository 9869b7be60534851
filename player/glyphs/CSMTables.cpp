#include "player/glyphs/CSMTables.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayMovie.h"
#include "player/display/SObject.h"
#include "player/glyphs/CSMSettings.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace saffron {

namespace {

// Live tables by serial, so that a font outliving the set of the table it resolved
// finds nothing rather than a freed table.
struct TableRegistry {
    std::mutex lock;
    std::unordered_map<uint64_t, CSMTable*> tables;
    uint64_t nextSerial = 1;
};

TableRegistry& registry()
{
    // Never destroyed: tables held by process-wide objects may go during exit.
    static TableRegistry* const instance = new TableRegistry;
    return *instance;
}

// The adjustments are in ten-thousandths, clamped to the range that keeps a glyph legible.
constexpr float kAdjustmentScale = 10000.0f;
constexpr float kSharpnessLimit = 0.04f;
constexpr float kThicknessLimit = 0.02f;

} // namespace

CSMTable::CSMTable(const vello::VelloString& name, int32_t style)
    : m_name(name)
    , m_style(style)
{
    TableRegistry& all = registry();
    const std::lock_guard<std::mutex> hold(all.lock);
    m_serial = all.nextSerial++;
    all.tables.emplace(m_serial, this);
}

CSMTable::~CSMTable()
{
    TableRegistry& all = registry();
    const std::lock_guard<std::mutex> hold(all.lock);
    all.tables.erase(m_serial);
}

CSMTable* CSMTable::bySerial(uint64_t serial)
{
    if (serial == 0)
        return nullptr;
    TableRegistry& all = registry();
    const std::lock_guard<std::mutex> hold(all.lock);
    const auto found = all.tables.find(serial);
    return found == all.tables.end() ? nullptr : found->second;
}

void CSMTable::bracket(float size, int32_t colorType, const CSMEntry** lower, const CSMEntry** upper) const
{
    for (const CSMEntry& entry : m_entries) {
        if (entry.colorType != colorType)
            continue;
        if (entry.size > size) {
            if (!*upper || entry.size < (*upper)->size)
                *upper = &entry;
        } else if (!*lower || entry.size >= (*lower)->size) {
            *lower = &entry;
        }
    }
}

void CSMTable::findEntries(const vello::SObject* object, const CSMTables* builtin, float size, int32_t colorType,
                           const CSMEntry** lower, const CSMEntry** upper) const
{
    *lower = nullptr;
    *upper = nullptr;
    if (object && builtin) {
        const vello::DisplayMovie* const movie = object->character ? object->character->movie : nullptr;
        if (movie && movie->m_textAntiAliasType != CSMSettings::kNoOverride) {
            findBuiltinEntries(*builtin, size, m_name, m_style, colorType, lower, upper);
            return;
        }
    }
    bracket(size, colorType, lower, upper);
    if (*lower || *upper || !object || !builtin)
        return;
    findBuiltinEntries(*builtin, size, m_name, m_style, colorType, lower, upper);
}

void CSMTable::interpolateCutoffs(const CSMSettings* settings, float size, CSMEntry* out, const CSMEntry* lower,
                                  const CSMEntry* upper)
{
    const CSMEntry fallback;
    const CSMEntry* const first = lower ? lower : upper ? upper : &fallback;
    *out = *first;
    float inside = first->insideCutoff;
    float outside = first->outsideCutoff;
    if (lower && upper) {
        // Not clamped: only sizes between the two reach here.
        const float t = (size - lower->size) / (upper->size - lower->size);
        inside = lower->insideCutoff + t * (upper->insideCutoff - lower->insideCutoff);
        outside = lower->outsideCutoff + t * (upper->outsideCutoff - lower->outsideCutoff);
    }
    float sharpness = 0;
    float thickness = 0;
    if (settings) {
        sharpness = std::clamp(settings->m_sharpness / kAdjustmentScale, -kSharpnessLimit, kSharpnessLimit);
        thickness = std::clamp(settings->m_thickness / kAdjustmentScale, -kThicknessLimit, kThicknessLimit);
    }
    out->outside = outside + size * (0.5f * sharpness - thickness);
    out->inside = inside + size * (-0.5f * sharpness - thickness);
}

CSMTable* CSMTables::find(const vello::VelloString& name, int32_t style) const
{
    CSMTable* boldItalic = nullptr;
    for (const std::unique_ptr<CSMTable>& table : m_tables) {
        if (!(table->name() == name))
            continue;
        if (table->style() == style)
            return table.get();
        if (style != kStyleNormal && table->style() == kStyleBoldItalic)
            boldItalic = table.get();
    }
    return boldItalic;
}

CSMTable* CSMTables::emptyTableFor(const vello::VelloString& name, int32_t style)
{
    for (const std::unique_ptr<CSMTable>& table : m_tables) {
        if (table->name() == name && table->style() == style) {
            table->clearEntries();
            return table.get();
        }
    }
    m_tables.push_back(std::make_unique<CSMTable>(name, style));
    return m_tables.back().get();
}

void findBuiltinEntries(const CSMTables& builtin, float size, const vello::VelloString& name, int32_t style,
                        int32_t colorType, const CSMEntry** lower, const CSMEntry** upper)
{
    *lower = nullptr;
    *upper = nullptr;
    if (const CSMTable* const table = builtin.find(name, style))
        table->findEntries(nullptr, nullptr, size, colorType, lower, upper);
}

} // namespace saffron
