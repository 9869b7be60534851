// The definition tags of fonts, texts, buttons, sounds, sprites, video streams and
// binary data: what each records on its character, the tables a font builds, and the
// movie's font tables.

#include "testsupport/AppUrlStream.h"
#include "player/movie/FontTables.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/core/VelloString.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"

#include "testsupport/ProcessHeapTest.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "tools/swfgen/Audio.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;
namespace tags = swfgen::tags;

struct LoadedMovie {
    LoadedMovie(std::vector<swfgen::Tag> tagList, int32_t version, DisplayList* display)
    {
        swfgen::Movie description;
        description.version = static_cast<uint8_t>(version);
        for (swfgen::Tag& tag : tagList)
            description.timeline.add(std::move(tag));
        description.timeline.showFrame();
        movie.host = &host;
        movie.setDisplayList(display);
        AppUrlStream(description.build()).deliver(movie, 1 << 20);
        while (movie.doTag() == 0) {
        }
    }
    IntakeHost host;
    ScriptPlayer movie;
};

// A glyph of one straight edge, with its code and bounds.
tags::Glyph glyph(uint16_t code)
{
    tags::Glyph g;
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill1 = 1;
    g.outline = {start, swfgen::StraightEdge{100, 0}, swfgen::StraightEdge{0, 100}, swfgen::StraightEdge{-100, -100}};
    g.code = code;
    g.advance = 120;
    g.bounds = {0, 100, 0, 100};
    return g;
}

tags::Font font(const std::string& name, std::vector<uint16_t> codes, bool layout = false)
{
    tags::Font f;
    f.name = name;
    for (uint16_t code : codes)
        f.glyphs.push_back(glyph(code));
    if (layout)
        f.ascent = 800;
    return f;
}

Bytes le16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

intptr_t lookupFont(const VarHashTable& table, const std::string& key)
{
    return lookupOrMinusOne(&table, key.c_str());
}

class DefinitionTagsTest : public test::ProcessHeapTest {
protected:
    LoadedMovie& load(std::vector<swfgen::Tag> tagList, int32_t version = 10, DisplayList* display = nullptr)
    {
        return m_movies.emplace_back(std::move(tagList), version, display);
    }
    std::deque<LoadedMovie> m_movies;
};

// --- Fonts ---

TEST_F(DefinitionTagsTest, LanguageCodesFollowTheMovieVersion)
{
    const struct {
        int32_t version;
        bool shiftJis;
        uint8_t stored;
        uint8_t expected;
    } cases[] = {
        {5, true, 0, 2}, {5, true, 7, 2}, {5, false, 3, 1}, {6, false, 0, 1}, {6, true, 3, 3}, {10, false, 5, 5},
    };
    for (const auto& c : cases) {
        tags::Font f = font("Lang", {'a'});
        f.shiftJis = c.shiftJis;
        f.languageCode = c.stored;
        ScriptPlayer& movie = load({tags::defineFont2(1, f, false)}, c.version).movie;
        const SCharacter* character = movie.findCharacter(1);
        ASSERT_NE(character, nullptr);
        EXPECT_EQ(character->type, CharacterType::Font);
        EXPECT_EQ(character->area.font.languageCode, c.expected) << c.version << " " << int(c.stored);
    }
}

TEST_F(DefinitionTagsTest, DefineFontKeepsItsOffsetTableAndEachFontInfoAddsAName)
{
    tags::Font first = font("First", {'a', 'b'});
    tags::Font second = font("Second", {'a', 'b'});
    second.bold = true;
    second.languageCode = 3;
    LoadedMovie& loaded = load({tags::defineFont(4, first), tags::defineFontInfo(4, first, false),
                                tags::defineFontInfo(4, second, true), tags::defineFontInfo(9, second, true)});
    const SCharacter* character = loaded.movie.findCharacter(4);
    ASSERT_NE(character, nullptr);
    const FontFields& f = character->area.font;
    EXPECT_EQ(character->tagCode, 10);
    EXPECT_EQ(f.csmTableHint, 1);
    EXPECT_EQ(f.glyphCount, 0);
    EXPECT_EQ(f.fontBody, character->data);
    EXPECT_EQ(character->data[0], 4); // the first offset: two entries of two bytes
    // The first info body stays, with its code; the second info tag still adds its name.
    EXPECT_EQ(f.infoTagCode, 13);
    ASSERT_NE(f.fontInfo, nullptr);
    EXPECT_EQ(f.fontInfo[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.fontInfo) + 1, 5), "First");
    EXPECT_EQ(f.languageCode, 3);
    EXPECT_EQ(lookupFont(loaded.movie.fonts, " First"), reinterpret_cast<intptr_t>(character));
    EXPECT_EQ(lookupFont(loaded.movie.fonts, "!Second"), reinterpret_cast<intptr_t>(character));
    EXPECT_EQ(loaded.movie.fonts.numItems(), 2);
    EXPECT_FALSE(loaded.host.invalidData);
}

TEST_F(DefinitionTagsTest, TheFirstFontUnderANameAndStyleStaysRegistered)
{
    tags::Font plain = font("Same", {'a'});
    tags::Font italic = font("Same", {'a'});
    italic.italic = true;
    LoadedMovie& loaded = load({tags::defineFont2(1, plain, false), tags::defineFont2(2, plain, true),
                                tags::defineFont2(3, italic, false)});
    EXPECT_EQ(lookupFont(loaded.movie.fonts, " Same"), reinterpret_cast<intptr_t>(loaded.movie.findCharacter(1)));
    EXPECT_EQ(lookupFont(loaded.movie.fonts, "\"Same"), reinterpret_cast<intptr_t>(loaded.movie.findCharacter(3)));
    // Freeing a font takes it out of the table: nothing finds a dead record.
    loaded.movie.freeCharacter(1, true);
    EXPECT_EQ(lookupFont(loaded.movie.fonts, " Same"), -1);
}

TEST_F(DefinitionTagsTest, LayoutGivesGlyphBoundsAndSignedKerningWithWideAndNarrowCodes)
{
    for (const bool wide : {true, false}) {
        tags::Font f = font("Kern", {'A', 'V', 'W'}, true);
        f.wideCodes = wide;
        f.kerning = {{'A', 'V', -80}, {'V', 'A', 75}, {'W', 'A', -32768}};
        tags::Font bare = font("Bare", {'x'}, true);
        LoadedMovie& loaded = load({tags::defineFont2(1, f, true), tags::defineFont2(2, bare, true)});
        const SCharacter* character = loaded.movie.findCharacter(1);
        ASSERT_NE(character, nullptr);
        const FontFields& fields = character->area.font;
        EXPECT_EQ(character->tagCode, 75);
        EXPECT_EQ(fields.glyphCount, 3);
        EXPECT_GT(fields.nameToOffsets, 0);
        EXPECT_GT(character->codeTableOffset(), 0);
        ASSERT_NE(fields.glyphBounds, nullptr);
        EXPECT_EQ(fields.glyphBounds[2].xmax, 100);
        ASSERT_NE(fields.kerning, nullptr) << wide;
        EXPECT_EQ(fields.kerning->numItems(), 3);
        const struct {
            uint32_t key;
            intptr_t adjustment;
        } expected[] = {{'A' << 16 | 'V', -80}, {'V' << 16 | 'A', 75}, {'W' << 16 | 'A', -32768}};
        for (const auto& e : expected) {
            HashTable::Word value = 0;
            ASSERT_TRUE(fields.kerning->lookup(e.key, &value)) << std::hex << e.key;
            EXPECT_EQ(static_cast<intptr_t>(value), e.adjustment);
        }
        // KerningCount 0: bounds without a kerning table.
        const SCharacter* plain = loaded.movie.findCharacter(2);
        ASSERT_NE(plain, nullptr);
        EXPECT_NE(plain->area.font.glyphBounds, nullptr);
        EXPECT_EQ(plain->area.font.kerning, nullptr);
        EXPECT_FALSE(loaded.host.invalidData);
    }
}

TEST_F(DefinitionTagsTest, AnOffsetOutsideTheGlyphDataIsRefusedWhereItIsRead)
{
    // Two glyphs with narrow offsets: entries 0 and 1 are the glyphs', entry 2 the code
    // table's. The table is 6 bytes, so a glyph lies at offset 6 or later.
    struct Row {
        const char* name;
        bool layout;
        size_t entry;
        uint16_t value;
        // The glyph table is refused as a whole; a bad code table leaves the glyphs.
        bool keepsData;
    };
    const Row rows[] = {
        {"a first offset past the tag end", false, 0, 0x7fff, false},
        {"a first offset of -2", false, 0, 0xfffe, false},
        {"the most negative offset", false, 0, 0x8000, false},
        {"a negative second offset", false, 1, 0xffa0, false},
        {"an offset into the offset table", false, 1, 2, false},
        {"an offset onto the code table's entry", false, 0, 4, false},
        {"a code table past the data", true, 2, 0x7ff0, true},
        {"a code table inside the offset table", true, 2, 4, true},
    };
    for (const Row& row : rows) {
        swfgen::Tag tag = tags::defineFont2(1, font("Bad", {'a', 'b'}, row.layout), false);
        // id, flags, language, name length, "Bad", glyph count; then the narrow offsets.
        const size_t table = 2 + 1 + 1 + 1 + 3 + 2;
        ASSERT_EQ(tag.body[2] & 0x08, 0) << row.name;
        tag.body[table + 2 * row.entry] = static_cast<uint8_t>(row.value);
        tag.body[table + 2 * row.entry + 1] = static_cast<uint8_t>(row.value >> 8);
        LoadedMovie& loaded = load({std::move(tag)});
        const SCharacter* character = loaded.movie.findCharacter(1);
        ASSERT_NE(character, nullptr) << row.name;
        EXPECT_EQ(character->hasData(), row.keepsData) << row.name;
        EXPECT_EQ(character->codeTableOffset(), -1) << row.name;
        EXPECT_TRUE(loaded.host.invalidData) << row.name;
    }
}

TEST_F(DefinitionTagsTest, AlignZonesAreKeyedByGlyphCode)
{
    tags::Font f = font("Zones", {'a', 0x263a}, true);
    const Bytes body = cat({le16(1), {0x80},
                            // 'a': two zone data and a third skipped.
                            {3}, le16(0x1111), le16(0x2222), le16(0x3333), le16(0x4444), le16(9), le16(9), {0x03},
                            // the second glyph: one zone datum, skipped; the zones stay empty.
                            {1}, le16(0x5555), le16(0x6666), {0x01}});
    LoadedMovie& loaded = load({tags::defineFont2(1, f, true), swfgen::rawTag(73, body)});
    const SCharacter* character = loaded.movie.findCharacter(1);
    ASSERT_NE(character, nullptr);
    const FontFields& fields = character->area.font;
    EXPECT_EQ(fields.csmTableHint, 2);
    ASSERT_NE(fields.zones, nullptr);
    HashTable::Word value = 0;
    ASSERT_TRUE(fields.zones->lookup('a', &value));
    const auto* first = reinterpret_cast<const FontZoneRecord*>(value);
    EXPECT_EQ(first->zone0, 0x22221111u);
    EXPECT_EQ(first->zone1, 0x44443333u);
    EXPECT_EQ(first->mask, 3);
    ASSERT_TRUE(fields.zones->lookup(0x263a, &value));
    const auto* second = reinterpret_cast<const FontZoneRecord*>(value);
    EXPECT_EQ(second->zone0, 0u);
    EXPECT_EQ(second->zone1, 0u);
    EXPECT_EQ(second->mask, 1);
    EXPECT_FALSE(loaded.host.invalidData);
}

TEST_F(DefinitionTagsTest, AShortAlignZonesTagDisablesTheFont)
{
    tags::Font f = font("Short", {'a', 'b'}, true);
    const Bytes body = cat({le16(1), {0x40}, {2}, le16(1), le16(2), le16(3), le16(4), {0x03}, {2}, le16(1)});
    LoadedMovie& loaded = load({tags::defineFont2(1, f, true), swfgen::rawTag(73, body)});
    const SCharacter* character = loaded.movie.findCharacter(1);
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->area.font.zones, nullptr);
    EXPECT_EQ(character->data, nullptr);
    EXPECT_EQ(character->area.font.glyphCount, 0);
    EXPECT_TRUE(loaded.host.invalidData);
}

TEST_F(DefinitionTagsTest, DefineFont4IsRegisteredByNameWithOrWithoutData)
{
    const Bytes cff = {1, 2, 3, 4, 5};
    LoadedMovie& loaded = load({tags::defineFont4(1, "Bare", false, false, {}),
                                tags::defineFont4(2, "Full", true, true, cff), tags::defineFont4(3, "Bare", false, false, cff)});
    const SCharacter* bare = loaded.movie.findCharacter(1);
    const SCharacter* full = loaded.movie.findCharacter(2);
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(bare->area.font.isFont4, 1);
    EXPECT_EQ(bare->area.font.csmTableHint, 1);
    EXPECT_STREQ(bare->area.font.fontName, "Bare");
    EXPECT_FALSE(bare->hasData());
    EXPECT_EQ(full->length, 5);
    EXPECT_EQ(full->data[0], 1);
    EXPECT_EQ(lookupFont(loaded.movie.font4Fonts, " Bare"), reinterpret_cast<intptr_t>(bare));
    EXPECT_EQ(lookupFont(loaded.movie.font4Fonts, "#Full"), reinterpret_cast<intptr_t>(full));
    EXPECT_EQ(loaded.movie.font4Fonts.numItems(), 2);
    EXPECT_EQ(loaded.movie.fonts.numItems(), 0);
    EXPECT_FALSE(loaded.host.invalidData);
}

TEST_F(DefinitionTagsTest, ADefineFont4NameWithoutItsTerminatorRegistersNothing)
{
    LoadedMovie& loaded = load({swfgen::rawTag(91, cat({le16(1), {0x00}, {'N', 'a', 'm', 'e'}}))});
    const SCharacter* character = loaded.movie.findCharacter(1);
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->area.font.fontName, nullptr);
    EXPECT_EQ(loaded.movie.font4Fonts.numItems(), 0);
    EXPECT_TRUE(loaded.host.invalidData);
}

// --- Texts ---

TEST_F(DefinitionTagsTest, TextsKeepTheirBoundsAndCsmSettingsOnlyAfterTheirDefinition)
{
    const swfgen::Rect bounds{0, 50, 0, 20};
    tags::EditText field;
    field.bounds = bounds;
    LoadedMovie& loaded = load({tags::csmTextSettings(2, 1, 2, 0, 0), tags::defineText(1, bounds, {}, {}, false),
                                tags::defineEditText(2, field), tags::csmTextSettings(1, 1, 2, 0.5f, -1)});
    const SCharacter* text = loaded.movie.findCharacter(1);
    const SCharacter* edit = loaded.movie.findCharacter(2);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(text->type, CharacterType::Text);
    EXPECT_EQ(text->tagCode, 11);
    EXPECT_EQ(text->bounds.xmax, 50);
    EXPECT_EQ(text->edgeBounds.xmax, text->bounds.xmax);
    EXPECT_EQ(text->edgeBounds.ymax, text->bounds.ymax);
    EXPECT_EQ(text->area.text.csmSettingsLength, 10);
    EXPECT_EQ(edit->type, CharacterType::EditText);
    EXPECT_EQ(edit->area.text.csmSettings, nullptr);
    EXPECT_EQ(edit->edgeBounds.xmax, edit->bounds.xmax);
}

TEST_F(DefinitionTagsTest, AnEditTextWithoutOutlinesSetsTheDeviceTextFlag)
{
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    CorePlayer player(&gc);
    Gelmo::GCAutoEnter entered(&gc);
    DisplayList* list = DisplayList::create(nullptr, &gc);
    tags::EditText outlined;
    outlined.useOutlines = true;
    tags::EditText device;
    device.useOutlines = false;
    load({tags::defineEditText(1, outlined)}, 10, list);
    EXPECT_EQ(list->deviceText[0], 0);
    load({tags::defineEditText(1, device)}, 10, list);
    EXPECT_EQ(list->deviceText[0], 1);
    EXPECT_EQ(list->deviceText[1], 0) << "the second byte is the attachment's";
    // A timeline without a display list has no flag to set.
    load({tags::defineEditText(1, device)});
    setNumberToText(nullptr); // the player installed its own
}

// --- Buttons ---

TEST_F(DefinitionTagsTest, ButtonsKeepTheirFirstSoundAndColourTransform)
{
    const std::vector<tags::ButtonSound> sounds = {{0, {}}, {7, {}}, {0, {}}, {0, {}}};
    const std::vector<tags::ButtonSound> other = {{0, {}}, {0, {}}, {0, {}}, {0, {}}};
    swfgen::ColorTransform redder;
    redder.redMult = 384;
    swfgen::ColorTransform bluer;
    bluer.blueAdd = 40;
    LoadedMovie& loaded = load({tags::defineButtonSound(1, sounds), tags::defineButton2(1, true, {}, {}),
                                tags::defineButtonSound(1, other), tags::defineButtonSound(1, sounds),
                                tags::defineButtonCxform(1, redder), tags::defineButtonCxform(1, bluer),
                                tags::defineButton(2, {}, {0})});
    const uint8_t* base = loaded.movie.buffer()->data;
    const SCharacter* button = loaded.movie.findCharacter(1);
    ASSERT_NE(button, nullptr);
    const ButtonFields& b = button->area.button;
    EXPECT_EQ(button->type, CharacterType::Button);
    EXPECT_EQ(button->tagCode, 34);
    EXPECT_EQ(b.trackFlags, 1);
    EXPECT_EQ(button->dataOffset, button->data - base);
    // The sound body before the button was ignored; the first after it stays.
    ASSERT_NE(b.sounds, nullptr);
    EXPECT_EQ(b.sounds[2], 0);
    EXPECT_EQ(b.sounds[3], 0);
    ASSERT_NE(b.cxform, nullptr);
    EXPECT_EQ(b.cxform[0] >> 6, 1); // HasAddTerms 0, HasMultTerms 1
    const SCharacter* classic = loaded.movie.findCharacter(2);
    ASSERT_NE(classic, nullptr);
    EXPECT_EQ(classic->area.button.trackFlags, 0);
    EXPECT_EQ(classic->dataOffset, classic->data - base);
}

// --- Sounds, sprites, video, binary data ---

TEST_F(DefinitionTagsTest, SoundsKeepTheirFormatsAndSeekSamples)
{
    const Bytes data(40, 0x11);
    const auto format = [](uint8_t compression) {
        tags::SoundFormat f;
        f.compression = static_cast<tags::SoundCompression>(compression);
        return f;
    };
    Bytes internalBody = tags::defineSound(6, format(3), 20, data).body;
    LoadedMovie& loaded = load({tags::defineSound(1, format(2), 1000, data, -1), tags::defineSound(2, format(0), 20, data),
                                tags::defineSound(3, format(7), 20, data), tags::defineSound(4, format(11), 20, data),
                                swfgen::rawTag(1022, internalBody)});
    const SCharacter* mp3 = loaded.movie.findCharacter(1);
    ASSERT_NE(mp3, nullptr);
    EXPECT_EQ(mp3->type, CharacterType::Sound);
    EXPECT_EQ(mp3->tagCode, 14);
    EXPECT_EQ(mp3->area.sound.seekSamples, 65535);
    // Forty bytes without a frame header hold no MP3 samples.
    EXPECT_EQ(mp3->area.sound.sampleCount, 0u);
    EXPECT_EQ(mp3->area.sound.samples, mp3->data);
    EXPECT_EQ(mp3->length, 40);
    const SCharacter* pcm = loaded.movie.findCharacter(2);
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->area.sound.seekSamples, 0);
    EXPECT_EQ(pcm->length, 40);
    EXPECT_EQ(loaded.movie.findCharacter(3), nullptr);
    EXPECT_NE(loaded.movie.findCharacter(4), nullptr);
    const SCharacter* internal = loaded.movie.findCharacter(6);
    ASSERT_NE(internal, nullptr);
    EXPECT_EQ(internal->area.sound.internal, 1);
    EXPECT_EQ(internal->tagCode, 1022);
    EXPECT_EQ(pcm->area.sound.internal, 0);
    EXPECT_FALSE(loaded.host.invalidData);
}

// The declared count against what the data hold: PCM by its length, ADPCM by its length
// and code size (the packet headers counted as codes), MP3 by its frames.
TEST_F(DefinitionTagsTest, TheRecountLowersAClaimAboveTheDataAndKeepsASmallerOne)
{
    swfgen::Tone tone;
    tone.seconds = 0.2;
    const swfgen::Samples samples = swfgen::synthesize(tone);
    const Bytes pcm = swfgen::encodePcm16(samples);
    const Bytes adpcm = swfgen::encodeAdpcm(samples, 4);
    const swfgen::Mp3 mp3 = swfgen::encodeMp3(samples, 32);
    uint32_t mp3Frames = 0;
    for (const swfgen::Mp3FrameInfo& frame : swfgen::scanMp3Frames(mp3.frames))
        mp3Frames += frame.samples;
    const auto format = [](tags::SoundCompression compression) {
        tags::SoundFormat f;
        f.compression = compression;
        f.rate = swfgen::rateCode(22050);
        return f;
    };
    const uint32_t pcmFrames = static_cast<uint32_t>(pcm.size() / 2);
    const uint32_t adpcmFrames = static_cast<uint32_t>(std::llround(adpcm.size() * 8.0 / 4));
    const struct {
        const char* name;
        tags::SoundCompression compression;
        const Bytes& data;
        uint32_t declared;
        uint32_t expected;
    } cases[] = {
        {"PCM above", tags::SoundCompression::PcmLittleEndian, pcm, pcmFrames + 1, pcmFrames},
        {"PCM below", tags::SoundCompression::PcmLittleEndian, pcm, pcmFrames - 1, pcmFrames - 1},
        {"PCM above 31 bits", tags::SoundCompression::PcmLittleEndian, pcm, 0xfffffff0u, pcmFrames},
        {"ADPCM above", tags::SoundCompression::Adpcm, adpcm, adpcmFrames + 500, adpcmFrames},
        {"ADPCM below", tags::SoundCompression::Adpcm, adpcm, 100, 100},
        {"MP3 above", tags::SoundCompression::Mp3, mp3.frames, mp3Frames + 1152, mp3Frames},
        {"MP3 below", tags::SoundCompression::Mp3, mp3.frames, mp3.sampleCount, mp3.sampleCount},
    };
    ASSERT_LT(mp3.sampleCount, mp3Frames);
    for (const auto& c : cases) {
        LoadedMovie& loaded = load({tags::defineSound(1, format(c.compression), c.declared, c.data)});
        const SCharacter* sound = loaded.movie.findCharacter(1);
        ASSERT_NE(sound, nullptr) << c.name;
        EXPECT_EQ(sound->area.sound.sampleCount, c.expected) << c.name;
    }
}

TEST_F(DefinitionTagsTest, SpritesVideoAndBinaryDataKeepTheirFields)
{
    LoadedMovie& loaded = load({tags::defineSprite(1, 0, {}), tags::defineVideoStream(2, 3, 320, 240, 0x07, 2),
                                tags::defineVideoStream(3, 0, 16, 16, 0, 4), tags::defineBinaryData(4, {}),
                                tags::defineBinaryData(5, {9, 8, 7})});
    const uint8_t* base = loaded.movie.buffer()->data;
    const SCharacter* sprite = loaded.movie.findCharacter(1);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->type, CharacterType::Sprite);
    EXPECT_EQ(sprite->tagCode, 39);
    EXPECT_EQ(sprite->area.sprite.frameCount, 0);
    EXPECT_EQ(sprite->area.sprite.bodyLength, sprite->length);
    EXPECT_EQ(sprite->length, 2); // the End tag
    EXPECT_EQ(sprite->dataOffset, sprite->data - base);
    const SCharacter* video = loaded.movie.findCharacter(2);
    ASSERT_NE(video, nullptr);
    const VideoFields& v = video->area.video;
    EXPECT_EQ(video->tagCode, 60);
    EXPECT_EQ(video->bounds.xmin, 0);
    EXPECT_EQ(video->bounds.xmax, 6400);
    EXPECT_EQ(video->bounds.ymin, 0);
    EXPECT_EQ(video->bounds.ymax, 4800);
    EXPECT_EQ(video->edgeBounds.xmax, 6400);
    EXPECT_EQ(v.lastFrame, -1);
    EXPECT_EQ(v.videoFlags, 0x06);
    EXPECT_EQ(v.codec, 2);
    EXPECT_EQ(v.numFrames, 3);
    ASSERT_NE(v.frameData, nullptr);
    ASSERT_NE(v.frameSizes, nullptr);
    EXPECT_EQ(v.frameData[2], 0u);
    EXPECT_EQ(v.frameSizes[2], 0u);
    EXPECT_EQ(loaded.movie.findCharacter(3)->area.video.frameData, nullptr);
    const SCharacter* empty = loaded.movie.findCharacter(4);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->type, CharacterType::BinaryData);
    EXPECT_EQ(empty->tagCode, 87);
    EXPECT_EQ(empty->length, 0);
    EXPECT_EQ(loaded.movie.findCharacter(5)->length, 3);
    EXPECT_EQ(loaded.movie.findCharacter(5)->data[0], 9);
    EXPECT_FALSE(loaded.host.invalidData);
}

TEST_F(DefinitionTagsTest, FieldsPastTheTagEndRaiseTheInvalidDataFlag)
{
    const struct {
        uint16_t code;
        Bytes body;
    } cases[] = {
        {14, cat({le16(1), {0x20}})},    // DefineSound without its sample count
        {60, cat({le16(1), le16(2)})},   // DefineVideoStream without its size
        {87, cat({le16(1), {0, 0}})},    // DefineBinaryData with a short reserved field
        {48, cat({le16(1), {0x00, 1}, {9, 'a'}})}, // a font name shorter than its length
    };
    for (const auto& c : cases) {
        LoadedMovie& loaded = load({swfgen::rawTag(c.code, c.body)});
        EXPECT_TRUE(loaded.host.invalidData) << c.code;
    }
}

} // namespace
} // namespace vello
