// What a placed field takes from its DefineEditText record beyond construction: the
// default character format (font by id or by class, height, colour) and from SWF 8 the
// paragraph layout, and the language of the record's font, which chooses the line
// breaker's rules.
#include "player/textfields/RichEdit.h"

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/core/SParser.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/textfields/TextFieldHost.h"

#include <memory>
#include <string>

namespace vello {

namespace {

constexpr uint16_t kDefineFont = 10;
constexpr uint16_t kDefineFont2 = 48;
constexpr uint16_t kDefineFont3 = 75;
constexpr uint16_t kDefineFont4 = 91;
constexpr uint16_t kDefineFontInfo2 = 62;
constexpr uint32_t kOpaqueBlack = 0xff000000;
constexpr int32_t kDefaultHeight = 240;
// DefineFont2/3 flags.
constexpr uint8_t kFontBold = 0x01;
constexpr uint8_t kFontItalic = 0x02;
constexpr uint8_t kFontShiftJis = 0x40;
// DefineFontInfo flags.
constexpr uint8_t kInfoBold = 0x02;
constexpr uint8_t kInfoItalic = 0x04;
// A language code for a font whose language is not known: Latin.
constexpr int32_t kLatin = 1;
constexpr int32_t kJapanese = 2;

struct CStringFree {
    void operator()(char* text) const { freeCString(text); }
};

// The font part of a DefineEditText record.
struct RecordFont {
    uint32_t flags = 0;
    uint16_t fontId = 0;
    std::unique_ptr<char, CStringFree> className;
    bool hasHeight = false;
    int32_t height = 0;
    bool hasColor = false;
    render::SRGB color{kOpaqueBlack};
};

// Reads the record's flags, font and colour; the reader is left after them.
void readRecordFont(SParser& reader, ScriptPlayer* movie, RecordFont* out)
{
    out->flags = reader.getWord();
    if (out->flags & RichEdit::kHasFont) {
        out->fontId = reader.getWord();
        out->height = reader.getWord();
        out->hasHeight = true;
    } else if (movie && (out->flags & RichEdit::kHasFontClass) && movie->actionScript3) {
        out->className.reset(reader.getStringDup());
        out->height = reader.getWord();
        out->hasHeight = true;
    }
    if (out->flags & RichEdit::kHasTextColor) {
        reader.getColor(out->color, true);
        out->hasColor = true;
    }
}

// The font character the record names: by class (the player answers quietly, whatever
// the class lookup raised), else by id in the movie.
SCharacter* recordFontCharacter(TextFieldHost* player, ScriptPlayer* movie, const RecordFont& font)
{
    if (!movie)
        return nullptr;
    if (font.className)
        return player ? player->fontCharacterOfClass(movie, font.className.get()) : nullptr;
    return movie->findCharacter(font.fontId);
}

bool isOutlineFont(const SCharacter* font)
{
    return font && font->type == CharacterType::Font && font->tagCode != kDefineFont4;
}

// The movie whose record the node shows, or null.
ScriptPlayer* recordMovie(const SObject* node)
{
    return node && node->character ? static_cast<ScriptPlayer*>(node->character->movie) : nullptr;
}

// A reader over the node's record at the field's offset; false without record data.
bool attachRecord(const SObject* node, int32_t offset, SParser* reader)
{
    const SCharacter* const character = node ? node->character : nullptr;
    if (!character || !character->data || !character->hasData())
        return false;
    const int32_t length = character->length > 0 ? character->length : 0;
    reader->attach(character->data, offset, length, static_cast<size_t>(length));
    return true;
}

// A font name of `length` bytes at `at` inside [begin, end), up to its first NUL; false
// when the bytes are not all there.
bool nameAt(const uint8_t* begin, int32_t size, int32_t at, int32_t length, std::string* out)
{
    if (!begin || at < 0 || length < 0 || int64_t(at) + length > size)
        return false;
    const char* const text = reinterpret_cast<const char*>(begin + at);
    int32_t n = 0;
    while (n < length && text[n])
        ++n;
    out->assign(text, size_t(n));
    return true;
}

} // namespace

void RichEdit::readRecordFormat(ECharFormat& format, EParaFormat* paraFormat)
{
    format.setUrl("", true);
    format.setTarget("");
    SObject* const node = m_displayNode.value();
    if (!node) {
        format.m_color = render::SRGB{kOpaqueBlack};
        return;
    }
    ScriptPlayer* const movie = recordMovie(node);
    const int32_t swf = getSwfVersion();
    RecordFont font;
    SParser reader;
    if (attachRecord(node, m_recordOffset, &reader)) {
        readRecordFont(reader, movie, &font);
        if (font.hasHeight) {
            format.m_size = -font.height;
            format.invalidate();
        }
        if (swf >= 8) {
            if (font.flags & kHasMaxLength)
                reader.setPos(reader.pos() + 2);
            if (paraFormat && (font.flags & kHasLayout)) {
                paraFormat->m_align = reader.getByte();
                paraFormat->m_leftMargin = reader.getWord();
                paraFormat->m_rightMargin = reader.getWord();
                paraFormat->m_indent = reader.getWord();
                paraFormat->m_leading = static_cast<int16_t>(reader.getWord());
            }
        }
    }
    format.m_color = font.color;
    if (!movie)
        return;
    if (font.fontId == 0 && !font.className) {
        format.init("Times New Roman", -kDefaultHeight, 0, font.color, swf);
        return;
    }
    SCharacter* const character = recordFontCharacter(m_player, movie, font);
    if (!isOutlineFont(character))
        return;
    const bool html = (m_editFlags & kHtml) != 0;
    std::string name;
    uint32_t style = 0;
    if (character->tagCode == kDefineFont2 || character->tagCode == kDefineFont3) {
        if (!character->data && character->hasData()) {
            if (m_player)
                m_player->render().markFontsChanged();
            return;
        }
        // The body starts at the flags byte: flags, language, the name's length, the name.
        const FontFields& fields = character->area.font;
        const uint8_t* const body = fields.fontBody;
        const int32_t size = fields.fontBodyLength;
        if (!body || size < 3 || !nameAt(body, size, 3, body[2], &name)) {
            if (m_player)
                m_player->render().markFontsChanged();
            return;
        }
        const uint8_t flags = body[0];
        if (!html)
            style |= (flags & kFontBold ? ECharFormat::kBold : 0) | (flags & kFontItalic ? ECharFormat::kItalic : 0);
        if (flags & kFontShiftJis)
            style |= ECharFormat::kDoubleByteBreaks;
    } else if (character->tagCode == kDefineFont && character->area.font.fontInfo) {
        const FontFields& fields = character->area.font;
        const uint8_t* const info = fields.fontInfo;
        const int32_t size = fields.fontInfoLength;
        if (size < 1 || !nameAt(info, size, 1, info[0], &name) || 1 + int32_t(info[0]) >= size) {
            if (m_player)
                m_player->render().markFontsChanged();
            return;
        }
        const uint8_t flags = info[1 + info[0]];
        if (!html)
            style |= (flags & kInfoBold ? ECharFormat::kBold : 0) | (flags & kInfoItalic ? ECharFormat::kItalic : 0);
        if ((flags & 0xF0) == 0x20)
            style |= ECharFormat::kDoubleByteBreaks;
    } else {
        return;
    }
    format.setFontName(name.c_str(), swf);
    format.m_styleFlags = style;
    format.invalidate();
}

int32_t RichEdit::unicodeBreaking()
{
    SObject* const node = m_displayNode.value();
    SParser reader;
    if (!attachRecord(node, m_recordOffset, &reader))
        return kLatin;
    ScriptPlayer* const movie = recordMovie(node);
    RecordFont font;
    readRecordFont(reader, movie, &font);
    const SCharacter* const character = recordFontCharacter(m_player, movie, font);
    if (!isOutlineFont(character))
        return kLatin;
    const FontFields& fields = character->area.font;
    if (character->tagCode == kDefineFont2 || character->tagCode == kDefineFont3) {
        if (!character->data) {
            if (character->hasData() && m_player)
                m_player->render().markFontsChanged();
            return kLatin;
        }
        // The flags and the language byte as the font stores them (a language of 0 asks
        // for the double-byte rules).
        if (!fields.fontBody || fields.fontBodyLength < 2) {
            if (m_player)
                m_player->render().markFontsChanged();
            return kLatin;
        }
        if (getSwfVersion() < 6)
            return (fields.fontBody[0] & kFontShiftJis) ? kJapanese : kLatin;
        return fields.fontBody[1];
    }
    if (character->tagCode == kDefineFont && fields.fontInfo) {
        const int32_t size = fields.fontInfoLength;
        const int32_t flagsAt = size >= 1 ? 1 + int32_t(fields.fontInfo[0]) : size;
        const bool info2 = fields.infoTagCode == kDefineFontInfo2;
        if (flagsAt + (info2 ? 2 : 1) > size) {
            if (m_player)
                m_player->render().markFontsChanged();
            return kLatin;
        }
        if (info2)
            return fields.fontInfo[flagsAt + 1];
        return (fields.fontInfo[flagsAt] & 0x40) ? kJapanese : kLatin;
    }
    return kLatin;
}

} // namespace vello
