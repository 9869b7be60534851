// The characters of a static text: its records store glyph indices, which each font's
// code table (or, for a DefineFont4 font, the font engine's character map) turns back
// into characters. One pass measures the records and finds their fonts' tables, a second
// produces the characters of the range asked for.
#include "player/display/SObject.h"

#include "player/core/SCharacter.h"
#include "player/core/Text16.h"
#include "player/core/UtfConverters.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayMovie.h"
#include "player/display/StaticTextRecords_p.h"

#include "memory/SystemAlloc.h"
#include "memory/TextConv.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vello {

namespace {

// Bits of a DefineFontInfo's flags byte and of a DefineFont2/3 font's flags.
constexpr uint8_t kInfoWideCodes = 0x01;
constexpr uint8_t kInfoTwoByteCodes = 0x20;
constexpr uint8_t kFontWideCodes = 0x04;
constexpr uint8_t kFontTwoByteCodes = 0x40;
constexpr uint16_t kDefineFontInfo2 = 62;

// What the first pass learns of one text record.
struct RecordDescriptor {
    bool wideCodes = false;
    bool twoByteCodes = false;
    // The font maps glyphs through the font engine instead of a code table.
    bool noCodeTable = false;
    bool newLine = false;
    SCharacter* font = nullptr;
    const uint8_t* codeTable = nullptr;
    int32_t codeTableLength = 0;
    int32_t glyphCount = 0;
    // Where its glyph entries start in the definition.
    int32_t glyphsAt = 0;
};

// The code table a record's font selects; false for a font the text cannot be read with.
bool selectFont(DisplayHost* player, const DisplayMovie& movie, SCharacter* font, RecordDescriptor* out)
{
    if (!font || font->type != CharacterType::Font)
        return false;
    *out = RecordDescriptor{};
    out->font = font;
    const FontFields& fields = font->area.font;
    switch (font->tagCode) {
    case detail::kDefineFontTag: {
        const uint8_t* const info = fields.fontInfo;
        if (!info || fields.fontInfoLength < 1)
            return false;
        // The name, the flags, and from SWF 6 a DefineFontInfo2's language code.
        int64_t at = 1 + int64_t(info[0]);
        if (at >= fields.fontInfoLength)
            return false;
        const uint8_t flags = info[at++];
        if (movie.swfVersion > 5 && fields.infoTagCode == kDefineFontInfo2)
            ++at;
        out->wideCodes = flags & kInfoWideCodes;
        out->twoByteCodes = flags & kInfoTwoByteCodes;
        out->codeTable = info + std::min<int64_t>(at, fields.fontInfoLength);
        out->codeTableLength = int32_t(std::max<int64_t>(fields.fontInfoLength - at, 0));
        return true;
    }
    case detail::kDefineFont2Tag:
    case detail::kDefineFont3Tag: {
        // A font that lost its glyph data cannot be shown either: the movie stops.
        if (!font->data && font->length != 0) {
            if (player)
                player->life().m_playbackAborted = true;
            return false;
        }
        const int32_t table = font->codeTableOffset();
        if (table < 0)
            return false;
        out->wideCodes = fields.fontFlags & kFontWideCodes;
        out->twoByteCodes = fields.fontFlags & kFontTwoByteCodes;
        out->codeTable = font->data + table;
        out->codeTableLength = font->length - table;
        return true;
    }
    case detail::kDefineFont4Tag:
        out->noCodeTable = true;
        return true;
    default:
        return false;
    }
}

// The second pass's output: units into a buffer sized by the first pass.
class Units {
public:
    explicit Units(int32_t capacity)
        : m_capacity(capacity)
        , m_units(static_cast<char16_t*>(Gelmo::systemAlloc(sizeof(char16_t) * (size_t(capacity) + 1))))
    {
    }
    ~Units() { Gelmo::systemFree(m_units); }
    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;

    bool valid() const { return m_units != nullptr; }
    int32_t count() const { return m_count; }
    void append(char16_t unit)
    {
        if (m_count < m_capacity)
            m_units[m_count++] = unit;
    }
    void append(const char16_t* units, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            append(units[i]);
    }
    // The NUL-terminated units, handed to the caller.
    char16_t* release()
    {
        m_units[m_count] = 0;
        return std::exchange(m_units, nullptr);
    }

private:
    int32_t m_capacity;
    char16_t* m_units;
    int32_t m_count = 0;
};

// A record's 8-bit codes through the code page to units: at most `limit` of them.
void appendCodes(const std::string& bytes, bool twoByteCodes, int32_t limit, Units* out)
{
    const auto encoding = twoByteCodes ? Gelmo::TextEncoding::PlatformDoubleByte : Gelmo::TextEncoding::PlatformDefault;
    const std::string utf8 = Gelmo::codePageToUTF8(bytes, encoding, false);
    char16_t* const units = duplicateUTF8AsUTF16(utf8.c_str());
    if (!units)
        return;
    out->append(units, std::min(stringLength16(units), limit));
    Gelmo::systemFree(units);
}

} // namespace

bool SObject::staticTextContent(int32_t first, int32_t last, const char16_t* lineBreak, char16_t** text,
                                bool* hasLineBreaks)
{
    *text = nullptr;
    if (hasLineBreaks)
        *hasLineBreaks = false;
    detail::StaticTextRecords records;
    if (characterType != int32_t(CharacterType::Text) || !character || !character->movie || !records.open(*character))
        return false;
    const DisplayMovie& movie = *character->movie;
    DisplayHost* const owner = player();
    const int32_t breakLength = lineBreak ? stringLength16(lineBreak) : 0;

    // Pass 1: the records, their fonts' tables and the lengths.
    std::vector<RecordDescriptor> descriptors;
    RecordDescriptor fontOfRecord;
    int32_t glyphTotal = 0;
    int32_t total = 0;
    int32_t previousY = 0;
    while (records.nextRecord()) {
        if (records.flags & detail::StaticTextRecords::kHasFont) {
            if (!selectFont(owner, movie, movie.findCharacter(records.fontId), &fontOfRecord))
                return false;
        }
        RecordDescriptor descriptor = fontOfRecord;
        // Without a previous record there is no line to leave; a record without a height
        // before any font has height 0.
        descriptor.newLine = lineBreak && !descriptors.empty() && previousY + records.height < records.y;
        if (descriptor.newLine) {
            total += breakLength;
            if (hasLineBreaks)
                *hasLineBreaks = true;
        }
        descriptor.glyphCount = records.glyphCount;
        glyphTotal += records.glyphCount;
        total += records.glyphCount;
        descriptor.glyphsAt = records.skipGlyphs();
        if (records.pastEnd())
            return false;
        descriptors.push_back(descriptor);
        previousY = records.y;
    }
    if (records.pastEnd())
        return false;

    // Pass 2: the characters of the range. Indices count glyphs; each line break
    // appended inside the range or after its end adds its length to what is expected.
    Units units(total);
    if (!units.valid())
        return false;
    if (glyphTotal == 0) {
        *text = units.release();
        return true;
    }
    first = std::min(first, glyphTotal - 1);
    last = std::min(last, glyphTotal - 1);
    last = std::max(last, first);
    int64_t expected = int64_t(last) - first + 1;
    int32_t i = 0;
    std::string bytes;
    for (size_t r = 0; r < descriptors.size(); ++r) {
        const RecordDescriptor& record = descriptors[r];
        if (lineBreak && first < i && i <= last && record.newLine) {
            units.append(lineBreak, breakLength);
            expected += breakLength;
        }
        records.seek(record.glyphsAt);
        bytes.clear();
        for (int32_t g = 0; g < record.glyphCount; ++g, ++i) {
            uint32_t index = 0;
            int32_t advance = 0;
            records.readGlyph(&index, &advance);
            if (i < first || i > last)
                continue;
            if (record.noCodeTable) {
                units.append(char16_t(record.font->charForGlyph(index)));
                continue;
            }
            const bool pairs = record.wideCodes || record.twoByteCodes;
            const int64_t at = int64_t(index) * (pairs ? 2 : 1);
            if (!record.codeTable || at + (pairs ? 2 : 1) > record.codeTableLength)
                return false;
            const uint8_t* const code = record.codeTable + at;
            if (record.wideCodes) {
                units.append(char16_t(code[0] | code[1] << 8));
            } else if (record.twoByteCodes) {
                // The code's bytes go out second first; a zero second byte is none.
                if (code[1] != 0)
                    bytes += char(code[1]);
                bytes += char(code[0]);
            } else {
                bytes += char(code[0]);
            }
        }
        if (!bytes.empty()) {
            const int64_t room = std::min<int64_t>(record.glyphCount, expected - units.count());
            appendCodes(bytes, record.twoByteCodes, int32_t(std::max<int64_t>(room, 0)), &units);
        }
        if (i > last) {
            const bool breakAfter = r + 1 < descriptors.size() && descriptors[r + 1].newLine;
            if (i == last + 1 && breakAfter && lineBreak) {
                units.append(lineBreak, breakLength);
                expected += breakLength;
            }
            break;
        }
    }
    if (units.count() != expected)
        return false;
    *text = units.release();
    return true;
}

} // namespace vello
