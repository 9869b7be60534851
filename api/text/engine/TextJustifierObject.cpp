#include "api/text/engine/TextJustifierObject.h"

#include "player/host/CorePlayer.h"
#include "text/layout/EastAsianJustifier.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/TextEngineErrors.h"
#include "text/layout/CoreServices.h"
#include "text/layout/Errors.h"
#include "text/layout/LineFitting.h"
#include "text/layout/Locale.h"

#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

constexpr EnumEntry kLineJustificationNames[] = {
    {"unjustified", TextJustifierObject::kUnjustified},
    {"allButLast", TextJustifierObject::kAllButLast},
    {"allIncludingLast", TextJustifierObject::kAllIncludingLast},
    {nullptr, 0},
};

constexpr EnumEntry kStyleNames[] = {
    {"pushInKinsoku", EastAsianJustifierObject::kPushInKinsoku},
    {"pushOutOnly", EastAsianJustifierObject::kPushOutOnly},
    {"prioritizeLeastAdjustment", EastAsianJustifierObject::kPrioritizeLeastAdjustment},
    {nullptr, 0},
};

PlayerToplevel* toplevelOf(ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->toplevel());
}

// A spacing factor in the engine's 11-bit fixed point, rounded half up (the sum truncated
// towards zero, as the engine's conversion does).
int32_t toFixed11(double value)
{
    return int32_t(value * 2048 + 0.5);
}

} // namespace

// --- TextJustifier

ScriptObject* TextJustifierClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TextJustifierObject(ivtable, prototype);
}

TextJustifierObject::TextJustifierObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

TextJustifierObject::~TextJustifierObject()
{
    if (m_engineJustifier)
        cts::releaseJustifier(m_engineJustifier);
    m_engineJustifier = nullptr;
}

void TextJustifierObject::setLocale(String* value)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    toplevel->checkNull(value, "locale");
    if (value->length() < 2)
        toplevel->throwArgumentError(errors::kInvalidParameter);
    m_locale.set(gc(), this, core()->internString(value));
}

String* TextJustifierObject::get_lineJustification()
{
    return core()->internConstantString(kLineJustificationNames[m_lineJustification].text);
}

void TextJustifierObject::set_lineJustification(String* value)
{
    m_lineJustification = toplevelOf(this)->enumValueFromString(kLineJustificationNames, "lineJustification", value);
}

cts::Justifier* TextJustifierObject::adopt(cts::Justifier* record)
{
    m_engineJustifier = record;
    record->mode = m_lineJustification;
    return record;
}

void TextJustifierObject::raiseEngineError(uint32_t code)
{
    if (vello::Script3Host* const player = getCorePlayerOfObject(this))
        cts::throwTextEngineError(code, *player);
    toplevelOf(this)->throwError(cts::errorKind(code) == cts::kErrorMemory ? errors::kOutOfMemory
                                                                            : errors::kTextLayoutFailed);
}

const cts::LocaleRecord* TextJustifierObject::engineLocale()
{
    const Utf8StringHolder locale(m_locale.value());
    return cts::findLocale(locale.c_str() ? locale.c_str() : "", size_t(locale.length()));
}

namespace {

// The engine's services of the object's player must exist (else an internal error is
// raised); the record frees through the justifier's own allocator.
cts::Allocator* engineAllocator(ScriptObject* object, cts::Allocator* own)
{
    auto* const player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(object));
    cts::CoreServices* const services = player ? player->textEngineServices() : nullptr;
    if (!services)
        toplevelOf(object)->throwError(errors::kTextLayoutFailed);
    return own;
}

} // namespace

// --- SpaceJustifier

ScriptObject* SpaceJustifierClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SpaceJustifierObject(ivtable, prototype);
}

SpaceJustifierObject::SpaceJustifierObject(VTable* vtable, ScriptObject* delegate)
    : TextJustifierObject(vtable, delegate)
{
}

void SpaceJustifierObject::set_minimumSpacing(double value)
{
    if (value < 0 || value > m_optimumSpacing)
        toplevelOf(this)->throwArgumentError(errors::kInvalidParameter);
    m_minimumSpacing = value;
}

void SpaceJustifierObject::set_optimumSpacing(double value)
{
    if (m_minimumSpacing > value || value > m_maximumSpacing)
        toplevelOf(this)->throwArgumentError(errors::kInvalidParameter);
    m_optimumSpacing = value;
}

void SpaceJustifierObject::set_maximumSpacing(double value)
{
    if (m_optimumSpacing > value)
        toplevelOf(this)->throwArgumentError(errors::kInvalidParameter);
    m_maximumSpacing = value;
}

void SpaceJustifierObject::cloneSpacing(SpaceJustifierObject* source)
{
    toplevelOf(this)->checkNull(source, "source");
    m_minimumSpacing = source->m_minimumSpacing;
    m_optimumSpacing = source->m_optimumSpacing;
    m_maximumSpacing = source->m_maximumSpacing;
}

cts::Justifier* SpaceJustifierObject::getEngineJustifier()
{
    if (cts::Justifier* made = engineJustifier())
        return made;
    cts::Allocator* const allocator = engineAllocator(this, recordAllocator());
    cts::ErrorCell err = 0;
    cts::Justifier* const record = cts::createSpaceJustifier(allocator, &err, engineLocale());
    if (err != 0 || !record) {
        if (record)
            cts::releaseJustifier(record);
        raiseEngineError(err != 0 ? err : uint32_t(cts::kErrorMemory));
    }
    // Row 1 is the word spaces' record (class 5).
    cts::setSpacingRow(record, 1, toFixed11(m_minimumSpacing), toFixed11(m_optimumSpacing),
                       toFixed11(m_maximumSpacing));
    if (m_letterSpacing)
        cts::setLetterSpacing(record, 0, 0, 2048);
    return adopt(record);
}

// --- EastAsianJustifier

ScriptObject* EastAsianJustifierClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) EastAsianJustifierObject(ivtable, prototype);
}

EastAsianJustifierObject::EastAsianJustifierObject(VTable* vtable, ScriptObject* delegate)
    : TextJustifierObject(vtable, delegate)
{
}

String* EastAsianJustifierObject::get_justificationStyle()
{
    return core()->internConstantString(kStyleNames[m_justificationStyle].text);
}

void EastAsianJustifierObject::set_justificationStyle(String* value)
{
    m_justificationStyle = toplevelOf(this)->enumValueFromString(kStyleNames, "justificationStyle", value);
}

cts::Justifier* EastAsianJustifierObject::getEngineJustifier()
{
    if (cts::Justifier* made = engineJustifier())
        return made;
    cts::Allocator* const allocator = engineAllocator(this, recordAllocator());
    cts::ErrorCell err = 0;
    cts::Justifier* const record = cts::createEastAsianJustifier(allocator, &err, engineLocale());
    if (err != 0 || !record) {
        if (record)
            cts::releaseJustifier(record);
        raiseEngineError(err != 0 ? err : uint32_t(cts::kErrorMemory));
    }
    record->style = uint8_t(m_justificationStyle);
    return adopt(record);
}

} // namespace ovrik
