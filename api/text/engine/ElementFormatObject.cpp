#include "api/text/engine/ElementFormatObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/TextEngineErrors.h"
#include "text/layout/Errors.h"
#include "text/layout/Font.h"
#include "text/layout/Locale.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <cmath>

namespace ovrik {

namespace {

using Record = ElementFormatRecord;

constexpr EnumEntry kBreakOpportunityNames[] = {
    {"auto", Record::kBreakAuto}, {"none", Record::kBreakNone}, {"any", Record::kBreakAny},
    {"all", Record::kBreakAll},   {nullptr, 0},
};
constexpr EnumEntry kDigitCaseNames[] = {
    {"default", Record::kDigitCaseDefault},
    {"lining", Record::kDigitCaseLining},
    {"oldStyle", Record::kDigitCaseOldStyle},
    {nullptr, 0},
};
constexpr EnumEntry kDigitWidthNames[] = {
    {"default", Record::kDigitWidthDefault},
    {"proportional", Record::kDigitWidthProportional},
    {"tabular", Record::kDigitWidthTabular},
    {nullptr, 0},
};
constexpr EnumEntry kLigatureLevelNames[] = {
    {"none", Record::kLigatureNone},         {"minimum", Record::kLigatureMinimum},
    {"common", Record::kLigatureCommon},     {"uncommon", Record::kLigatureUncommon},
    {"exotic", Record::kLigatureExotic},     {nullptr, 0},
};
constexpr EnumEntry kKerningNames[] = {
    {"off", Record::kKerningOff},
    {"on", Record::kKerningOn},
    {"auto", Record::kKerningAuto},
    {nullptr, 0},
};
constexpr EnumEntry kTextRotationNames[] = {
    {"rotate0", Record::kRotate0},     {"rotate270", Record::kRotate270}, {"rotate180", Record::kRotate180},
    {"rotate90", Record::kRotate90},   {"auto", Record::kRotateAuto},     {nullptr, 0},
};
// The alignment baseline's table; the dominant baseline's is the same without its last
// entry.
constexpr EnumEntry kAlignmentBaselineNames[] = {
    {"ideographicTop", Record::kIdeographicTop},
    {"ideographicCenter", Record::kIdeographicCenter},
    {"ideographicBottom", Record::kIdeographicBottom},
    {"roman", Record::kRoman},
    {"ascent", Record::kAscent},
    {"descent", Record::kDescent},
    {"useDominantBaseline", Record::kUseDominantBaseline},
    {nullptr, 0},
};
constexpr EnumEntry kDominantBaselineNames[] = {
    {"ideographicTop", Record::kIdeographicTop},
    {"ideographicCenter", Record::kIdeographicCenter},
    {"ideographicBottom", Record::kIdeographicBottom},
    {"roman", Record::kRoman},
    {"ascent", Record::kAscent},
    {"descent", Record::kDescent},
    {nullptr, 0},
};
constexpr EnumEntry kTypographicCaseNames[] = {
    {"default", Record::kCaseDefault},
    {"title", Record::kCaseTitle},
    {"caps", Record::kCaseCaps},
    {"smallCaps", Record::kCaseSmallCaps},
    {"uppercase", Record::kCaseUppercase},
    {"lowercase", Record::kCaseLowercase},
    {"capsAndSmallCaps", Record::kCaseCapsAndSmallCaps},
    {nullptr, 0},
};

PlayerToplevel* toplevelOf(ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->toplevel());
}

} // namespace

// --- The record

ElementFormatRecord::ElementFormatRecord(vello::CorePlayer* player, String* emptyLocale)
    : m_player(player)
    , m_locale(emptyLocale)
{
}

const cts::LocaleRecord* ElementFormatRecord::localeRecord()
{
    if (m_localeRecord)
        return m_localeRecord;
    const Utf8StringHolder locale(m_locale.value());
    if (locale.c_str())
        m_localeRecord = cts::findLocale(locale.c_str(), size_t(locale.length()));
    // The engine answers its default record for a name it has no record of; such a
    // text, like none, lays out as "en".
    if (!m_localeRecord || m_localeRecord == cts::defaultLocale())
        m_localeRecord = cts::findLocale("en");
    return m_localeRecord;
}

// --- The class

ScriptObject* ElementFormatClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ElementFormatObject(ivtable, prototype);
}

// --- The object

ElementFormatObject::ElementFormatObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
    , m_record(static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this)), core()->strings().emptyString())
{
}

ElementFormatObject::~ElementFormatObject()
{
    m_fontDescription.clear();
    m_record.m_fontDescriptionRecord = nullptr;
    m_record.m_locale.clear();
}

void ElementFormatObject::checkUnlocked()
{
    if (m_locked) {
        ErrorClass::throwError(toplevelOf(this)->getPlayerClass(playerglobal::cid::IllegalOperationError),
                               errors::kElementFormatLocked);
    }
}

int32_t ElementFormatObject::codeOf(const EnumEntry* table, const char* name, String* value)
{
    checkUnlocked();
    return toplevelOf(this)->enumValueFromString(table, name, value);
}

void ElementFormatObject::set_fontDescription(FontDescriptionObject* value)
{
    checkUnlocked();
    toplevelOf(this)->checkNull(value, "fontDescription");
    m_fontDescription.set(gc(), this, value);
    m_record.m_fontDescriptionRecord = value->record();
    if (!value->get_locked())
        value->set_locked(true);
}

void ElementFormatObject::set_fontSize(double value)
{
    checkUnlocked();
    if (std::isnan(value))
        value = 0;
    else if (value < 0)
        toplevelOf(this)->throwArgumentError(errors::kInvalidParameter);
    m_record.m_fontSize = value;
}

void ElementFormatObject::set_color(uint32_t value)
{
    checkUnlocked();
    m_record.m_color = value;
}

void ElementFormatObject::set_alpha(double value)
{
    checkUnlocked();
    m_record.m_alpha = std::isnan(value) || value < 0 ? 0 : value > 1 ? 1 : value;
}

void ElementFormatObject::set_baselineShift(double value)
{
    checkUnlocked();
    m_record.m_baselineShift = value;
}

void ElementFormatObject::set_trackingRight(double value)
{
    checkUnlocked();
    m_record.m_trackingRight = std::isnan(value) ? 0 : value;
}

void ElementFormatObject::set_trackingLeft(double value)
{
    checkUnlocked();
    m_record.m_trackingLeft = std::isnan(value) ? 0 : value;
}

String* ElementFormatObject::get_locale()
{
    // Strings are immutable: the stored text serves as the new one.
    return m_record.m_locale.value();
}

void ElementFormatObject::set_locale(String* value)
{
    checkUnlocked();
    toplevelOf(this)->checkNull(value, "locale");
    m_record.m_locale.set(gc(), this, value);
}

String* ElementFormatObject::get_textRotation()
{
    return core()->internConstantString(kTextRotationNames[m_record.m_textRotation].text);
}

void ElementFormatObject::set_textRotation(String* value)
{
    m_record.m_textRotation = codeOf(kTextRotationNames, "textRotation", value);
}

String* ElementFormatObject::get_dominantBaseline()
{
    return core()->internConstantString(kDominantBaselineNames[m_record.m_dominantBaseline].text);
}

void ElementFormatObject::set_dominantBaseline(String* value)
{
    m_record.m_dominantBaseline = codeOf(kDominantBaselineNames, "dominantBaseline", value);
}

String* ElementFormatObject::get_alignmentBaseline()
{
    return core()->internConstantString(kAlignmentBaselineNames[m_record.m_alignmentBaseline].text);
}

void ElementFormatObject::set_alignmentBaseline(String* value)
{
    m_record.m_alignmentBaseline = codeOf(kAlignmentBaselineNames, "alignmentBaseline", value);
}

String* ElementFormatObject::get_kerning()
{
    return core()->internConstantString(kKerningNames[m_record.m_kerning].text);
}

void ElementFormatObject::set_kerning(String* value)
{
    m_record.m_kerning = codeOf(kKerningNames, "kerning", value);
}

String* ElementFormatObject::get_breakOpportunity()
{
    return core()->internConstantString(kBreakOpportunityNames[m_record.m_breakOpportunity].text);
}

void ElementFormatObject::set_breakOpportunity(String* value)
{
    m_record.m_breakOpportunity = codeOf(kBreakOpportunityNames, "breakOpportunity", value);
}

String* ElementFormatObject::get_digitCase()
{
    return core()->internConstantString(kDigitCaseNames[m_record.m_digitCase].text);
}

void ElementFormatObject::set_digitCase(String* value)
{
    m_record.m_digitCase = codeOf(kDigitCaseNames, "digitCase", value);
}

String* ElementFormatObject::get_digitWidth()
{
    return core()->internConstantString(kDigitWidthNames[m_record.m_digitWidth].text);
}

void ElementFormatObject::set_digitWidth(String* value)
{
    m_record.m_digitWidth = codeOf(kDigitWidthNames, "digitWidth", value);
}

String* ElementFormatObject::get_ligatureLevel()
{
    return core()->internConstantString(kLigatureLevelNames[m_record.m_ligatureLevel].text);
}

void ElementFormatObject::set_ligatureLevel(String* value)
{
    m_record.m_ligatureLevel = codeOf(kLigatureLevelNames, "ligatureLevel", value);
}

String* ElementFormatObject::get_typographicCase()
{
    return core()->internConstantString(kTypographicCaseNames[m_record.m_typographicCase].text);
}

void ElementFormatObject::set_typographicCase(String* value)
{
    m_record.m_typographicCase = codeOf(kTypographicCaseNames, "typographicCase", value);
}

void ElementFormatObject::set_locked(bool value)
{
    checkUnlocked();
    m_locked = value;
}

ScriptObject* ElementFormatObject::getFontMetrics()
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    cts::Font* const font = findTextEngineFont(toplevel, m_record.m_fontDescriptionRecord);
    auto* const player = static_cast<vello::Script3Host*>(m_record.m_player);
    if (!font || !player)
        toplevel->throwError(errors::kTextLayoutFailed);
    const double size = m_record.m_fontSize;
    const double upem = double(cts::fontUnitsPerEm(font));
    cts::ErrorCell err = 0;
    int32_t strikeoutPosition = 0;
    int32_t strikeoutSize = 0;
    cts::fontStrikeoutMetrics(font, &strikeoutPosition, &strikeoutSize);
    cts::throwTextEngineError(err, *player);
    int32_t underlinePosition = 0;
    int32_t underlineThickness = 0;
    cts::fontUnderlineMetrics(font, &underlinePosition, &underlineThickness);
    cts::throwTextEngineError(err, *player);
    const cts::IdeographicBaselines baselines = cts::fontBaselines(&err, font);
    cts::throwTextEngineError(err, *player);
    int32_t subscript[4] = {};
    cts::fontSubscriptMetrics(font, &subscript[0], &subscript[1], &subscript[2], &subscript[3]);
    cts::throwTextEngineError(err, *player);
    int32_t superscript[4] = {};
    cts::fontSuperscriptMetrics(font, &superscript[0], &superscript[1], &superscript[2], &superscript[3]);
    cts::throwTextEngineError(err, *player);

    const auto scaled = [&](double units) { return size * (units / upem); };
    ScriptObject* const emBox =
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Rectangle), "nnnn",
                                  scaled(baselines.bottomVertical), scaled(-double(baselines.topHorizontal)),
                                  scaled(double(baselines.topVertical) - baselines.bottomVertical),
                                  scaled(double(baselines.topHorizontal) - baselines.bottomHorizontal));
    // The sub- and superscript values are fractions of the em, whatever the size.
    return toplevel->constructObject(
        toplevel->getPlayerClass(playerglobal::cid::FontMetrics), "onnnnnnnn", emBox, scaled(-double(strikeoutPosition)),
        scaled(strikeoutSize), scaled(-double(underlinePosition)), scaled(underlineThickness), double(subscript[3]) / upem,
        double(subscript[1]) / upem, -double(superscript[3]) / upem, double(superscript[1]) / upem);
}

} // namespace ovrik
