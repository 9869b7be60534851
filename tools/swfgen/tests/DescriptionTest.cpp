// The description language: statements, blocks, errors and what each produces.
#include "tools/swfgen/Description.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace swfgen {
namespace {

DescriptionContext context()
{
    DescriptionContext c;
    c.fontDirectory = TARMO_SWFGEN_FONT_DIR;
    return c;
}

std::vector<uint16_t> codes(const Movie& movie)
{
    std::vector<uint16_t> out;
    for (const auto& tag : movie.timeline.tags())
        out.push_back(tag.code);
    return out;
}

const Tag& firstTag(const Movie& movie, TagCode code)
{
    for (const auto& tag : movie.timeline.tags())
        if (tag.code == static_cast<uint16_t>(code))
            return tag;
    throw std::runtime_error("no such tag");
}

TEST(Description, ErrorsNameTheLine)
{
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    std::string manyFills = "movie\nshape s version=1\n";
    for (int i = 0; i < 255; ++i)
        manyFills += " fill solid #ffffff\n";
    manyFills += " rect 0 0 1 1\nend\n";
    const std::vector<Case> cases = {
        {"unknown statement", "movie\n\nwobble\n", "line 3"},
        {"unknown character", "place nothing depth=1\n", "no character named 'nothing'"},
        {"block without end", "shape s\n  fill solid #ff0000\n", "has no end"},
        {"bad colour", "background #12345\n", "colours are"},
        {"not a number", "movie width=wide\n", "'wide' is not a number"},
        {"out of range", "movie version=300\n", "outside 1..255"},
        {"definitions stay at the top", "sprite s\nshape t\nend\nend\n", "definitions belong to the main timeline"},
        {"sprite without end", "sprite s\nframe\n", "has no end"},
        {"an id used twice", "binary a id=5\nbinary b id=5\n", "taken by 'a'"},
        {"undefined substitution", "label ${WHERE}\n", "${WHERE} is not defined"},
        {"unclosed quote", "label \"open\n", "unclosed quote"},
        {"a style index beyond the styles", "shape s\n fill solid #ffffff\n rect 0 0 1 1 fill=2\nend\n",
         "outside 0..1"},
        {"records the shape's tag refuses", manyFills, "line 2 (shape): too many fill styles"},
    };
    for (const auto& c : cases) {
        try {
            movieFromDescription(c.text, context());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(Description, HeaderFramesLabelsAndSubstitution)
{
    DescriptionContext c = context();
    c.defines["LABEL"] = "inicio";
    const Movie movie = movieFromDescription(
        "# a comment\n"
        "movie version=9 width=320 height=480 rate=24.5 compress=zlib frames=303  # trailing comment\n"
        "frame 2\n"
        "label ${LABEL}\n"
        "frame\n",
        c);
    EXPECT_EQ(movie.version, 9);
    EXPECT_EQ(movie.frameSize, (Rect{0, 6400, 0, 9600}));
    EXPECT_EQ(movie.frameRate, 24 * 256 + 128);
    EXPECT_EQ(movie.compression, Compression::Zlib);
    EXPECT_EQ(movie.frameCountOverride, std::optional<uint16_t>(303));
    EXPECT_EQ(movie.timeline.frameCount(), 3);
    EXPECT_EQ(codes(movie), (std::vector<uint16_t>{1, 1, 43, 1}));
    EXPECT_EQ(firstTag(movie, TagCode::FrameLabel).body, (std::vector<uint8_t>{'i', 'n', 'i', 'c', 'i', 'o', 0}));
}

TEST(Description, CharacterIdsAndSymbols)
{
    const Movie movie = movieFromDescription(
        "binary first\n"
        "binary fixed id=56\n"
        "binary next\n"
        "symbols root=a.Main fixed=a.S 101=a.B\n",
        context());
    const auto& tags = movie.timeline.tags();
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].body[0], 1);
    EXPECT_EQ(tags[1].body[0], 56);
    EXPECT_EQ(tags[2].body[0], 2);
    const std::vector<uint8_t> symbols = {3, 0, 0, 0, 'a', '.', 'M', 'a', 'i', 'n', 0, 56, 0, 'a', '.', 'S', 0,
                                          101, 0, 'a', '.', 'B', 0};
    EXPECT_EQ(tags[3].body, symbols);
}

TEST(Description, ShapesPutTheFillInsideWhicheverWayTheyTurn)
{
    const Movie movie = movieFromDescription(
        "shape s version=3\n"
        "  fill solid #ff0000\n"
        "  rect 0 0 10 10\n"
        "  poly 0 0 0 10 10 10 fill=1 line=0\n"
        "end\n",
        context());
    const Tag& tag = firstTag(movie, TagCode::DefineShape3);
    // After the id, the bounds, one solid RGBA fill (1 + 5), no lines (1) and the bit
    // widths (1), the first record is the rectangle's style change: fill 1 on the right
    // of a path that turns clockwise on the screen.
    BitWriter bounds;
    writeRect(bounds, {0, 200, 0, 200});
    const size_t records = 2 + bounds.size() + 6 + 1 + 1;
    const uint8_t first = tag.body[records];
    EXPECT_EQ(tag.body[records - 1], 0x10) << "one fill bit, no line bits";
    EXPECT_EQ(first >> 2, 0b000111) << "a style change with fill0, fill1 and a move";
    // Type 0, flags 00111, 5-bit move width 9, two 9-bit zeros, then fill0 = 0, fill1 = 1.
    BitWriter expected;
    expected.ubits(0, 1);
    expected.ubits(0b00111, 5);
    expected.ubits(0, 5); // a move to (0, 0) needs no bits
    expected.ubits(0, 1);
    expected.ubits(1, 1);
    EXPECT_EQ(tag.body[records], expected.bytes()[0]);
    EXPECT_EQ(tag.body[records + 1] & 0xF8, expected.bytes()[1] & 0xF8) << "fill0 0, fill1 1";
}

TEST(Description, SpritesCountTheirFramesAndCarryTheirStreamBlocks)
{
    const Movie movie = movieFromDescription(
        "movie rate=10\n"
        "shape s\n fill solid #000000\n rect 0 0 1 1\nend\n"
        "sprite spin\n"
        "  soundstream format=pcm16 frames=2 rate=11025\n"
        "  place s depth=1\n"
        "  frame\n"
        "  frame\n"
        "  frame\n"
        "end\n",
        context());
    const Tag& sprite = firstTag(movie, TagCode::DefineSprite);
    EXPECT_EQ(sprite.body[2], 3) << "frame count";
    // Inside: SoundStreamHead2, PlaceObject2, then a block before each of the first two frames.
    std::vector<uint16_t> inner;
    size_t pos = 4;
    while (pos + 2 <= sprite.body.size()) {
        const uint16_t header = static_cast<uint16_t>(sprite.body[pos] | sprite.body[pos + 1] << 8);
        uint32_t length = header & 0x3F;
        pos += 2;
        if (length == 0x3F) {
            length = sprite.body[pos] | sprite.body[pos + 1] << 8 | sprite.body[pos + 2] << 16 |
                static_cast<uint32_t>(sprite.body[pos + 3]) << 24;
            pos += 4;
        }
        inner.push_back(header >> 6);
        pos += length;
    }
    EXPECT_EQ(inner, (std::vector<uint16_t>{45, 26, 19, 1, 19, 1, 1, 0}));
    EXPECT_EQ(pos, sprite.body.size());
}

TEST(Description, ClipActionsInTheFlagWidthOfTheVersionAndInitActions)
{
    const std::string body = "sprite clip\n  frame\nend\n"
                             "initaction clip hex=0700\n"
                             "place clip depth=1 clipactions\n"
                             "  on load mousedown hex=07\n"
                             "  on keypress keydown key=13 hex=0600\n"
                             "  on enterframe size=99 hex=00\n"
                             "end\n";
    struct Case {
        int version;
        std::string extra;
        std::vector<uint8_t> tail;
    };
    const Case cases[] = {
        {6, "", {0, 0, 0x53, 0, 2, 0,                 // reserved, AllEventFlags
                 0x11, 0, 0, 0, 2, 0, 0, 0, 7, 0,     // load + mousedown: 07 and an added end
                 0x40, 0, 2, 0, 3, 0, 0, 0, 13, 6, 0, // key 13 before the bytes
                 2, 0, 0, 0, 99, 0, 0, 0, 0,          // the wrong size
                 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Movie movie = movieFromDescription("movie version=" + std::to_string(c.version) + "\n" + body, context());
        const Tag& place = firstTag(movie, TagCode::PlaceObject2);
        ASSERT_GE(place.body.size(), c.tail.size());
        EXPECT_TRUE(std::equal(c.tail.begin(), c.tail.end(), place.body.end() - long(c.tail.size())));
        EXPECT_EQ(place.body[0] & 0x80, 0x80);
        const Tag& init = firstTag(movie, TagCode::DoInitAction);
        EXPECT_EQ(init.body, (std::vector<uint8_t>{1, 0, 7, 0}));
    }
    const Movie older = movieFromDescription("movie version=5\nsprite clip\n  frame\nend\n"
                                             "place clip depth=1 clipactions\n  on load mousedown hex=07\nend\n",
                                             context());
    const Tag& place = firstTag(older, TagCode::PlaceObject2);
    const std::vector<uint8_t> tail{0, 0, 0x11, 0, 0x11, 0, 2, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), place.body.end() - long(tail.size())));
    EXPECT_THROW(movieFromDescription("movie version=5\nsprite clip\n  frame\nend\n"
                                      "place clip depth=1 clipactions\n  on keypress hex=07\nend\n",
                                      context()),
                 std::exception);
}

TEST(Description, MalformedTagsAndCounts)
{
    const Movie movie = movieFromDescription(
        "symbols root=a.Main count=5\n"
        "raw code=9 hex=\"11 22 33\"\n"
        "lasttag length=1000 long\n"
        "raw code=43 hex=\"61 00 62\"\n"
        "lasttag cut=1\n"
        "malform signature=XWS version=0 length=7 truncate=20 trailing=\"00ff\"\n",
        context());
    const auto& tags = movie.timeline.tags();
    EXPECT_EQ(tags[0].body[0], 5);
    EXPECT_EQ(tags[1].declaredLength, std::optional<uint32_t>(1000));
    EXPECT_TRUE(tags[1].longHeader);
    EXPECT_EQ(tags[2].body, (std::vector<uint8_t>{0x61}));
    EXPECT_EQ(movie.malformation.signature, std::optional<std::string>("XWS"));
    EXPECT_EQ(movie.malformation.version, std::optional<uint8_t>(0));
    EXPECT_EQ(movie.malformation.declaredLength, std::optional<uint32_t>(7));
    EXPECT_EQ(movie.malformation.truncateTo, std::optional<size_t>(20));
    EXPECT_EQ(movie.malformation.trailingBytes, (std::vector<uint8_t>{0x00, 0xFF}));
}

TEST(Description, MediaDefinitionsPickTheirTags)
{
    struct Case {
        const char* statement;
        std::vector<uint16_t> codes;
    };
    const std::vector<Case> cases = {
        {"jpeg a tables=shared\njpeg b tables=shared\n", {8, 6, 6}},
        {"jpeg a\n", {21}},
        {"jpeg a alpha=disc\n", {35}},
        {"jpeg a deblock=1\n", {90}},
        {"bitmap a format=8\n", {20}},
        {"bitmap a format=32 alpha\n", {36}},
        {"sound a format=adpcm4\n", {14}},
        {"font f face=DejaVuSans.ttf chars=\"ab\" kind=font\n", {10, 62}},
        {"font f face=DejaVuSans.ttf chars=\"ab\" kind=font2\ntext t font=f \"ba\"\n", {48, 33}},
        {"font f face=DejaVuSans.ttf chars=\"ab\"\nedittext e font=f text=\"ab\"\n", {75, 37}},
        {"shape s\nend\nbutton b\n state all char=s\n sounds press=s\nend\n", {32, 34, 17}},
        {"shape s\nend\nbutton b version=1\n state up char=s\nend\n", {32, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codes(movieFromDescription(c.statement, context())), c.codes) << c.statement;
    EXPECT_THROW(movieFromDescription("jpeg a tables=shared quality=50\njpeg b tables=shared quality=90\n", context()),
                 std::runtime_error)
        << "one set of shared tables per movie";
}

TEST(Description, Font4WritesACffOpenTypeFontOfItsCharactersOrGivenBytes)
{
    const Movie movie = movieFromDescription("font4 f face=DejaVuSans.ttf chars=\"ba\u00e9\" bold fontname=\"Deja Vu\"\n", context());
    const Tag& tag = firstTag(movie, TagCode::DefineFont4);
    const std::vector<uint8_t>& body = tag.body;
    ASSERT_GT(body.size(), 12u);
    EXPECT_EQ(body[2], 0x05) << "font data, bold";
    const std::string name(reinterpret_cast<const char*>(body.data() + 3));
    EXPECT_EQ(name, "Deja Vu");
    const std::vector<uint8_t> data(body.begin() + 3 + long(name.size()) + 1, body.end());
    ASSERT_EQ(std::string(data.begin(), data.begin() + 4), "OTTO");

    // FreeType reads it as the face's glyphs: one a character in code order after .notdef.
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face written = nullptr, original = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, data.data(), FT_Long(data.size()), 0, &written), 0);
    ASSERT_EQ(FT_New_Face(library, TARMO_SWFGEN_FONT_DIR "/DejaVuSans.ttf", 0, &original), 0);
    EXPECT_EQ(written->num_glyphs, 4);
    EXPECT_EQ(written->units_per_EM, original->units_per_EM);
    const uint32_t codes[] = {'a', 'b', 0xE9};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(FT_Get_Char_Index(written, codes[i]), i + 1) << codes[i];
        ASSERT_EQ(FT_Load_Glyph(written, i + 1, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        FT_BBox ours, theirs;
        FT_Outline_Get_CBox(&written->glyph->outline, &ours);
        const FT_Pos advance = written->glyph->advance.x;
        ASSERT_EQ(FT_Load_Glyph(original, FT_Get_Char_Index(original, codes[i]), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        FT_Outline_Get_CBox(&original->glyph->outline, &theirs);
        EXPECT_EQ(advance, original->glyph->advance.x) << codes[i];
        EXPECT_LE(std::abs(ours.xMin - theirs.xMin) + std::abs(ours.yMax - theirs.yMax), 2) << codes[i];
        EXPECT_EQ(written->glyph->outline.n_contours, original->glyph->outline.n_contours) << codes[i];
    }
    EXPECT_EQ(FT_Get_Char_Index(written, 'c'), 0u);
    FT_Done_Face(written);
    FT_Done_Face(original);
    FT_Done_FreeType(library);

    const std::filesystem::path given = std::filesystem::temp_directory_path() / "swfgen-font4-bytes.otf";
    std::ofstream(given, std::ios::binary) << "OTTObytes";
    DescriptionContext withBase = context();
    withBase.baseDirectory = given.parent_path().string();
    const Movie fromFile = movieFromDescription("font4 g file=" + given.filename().string() + "\n", withBase);
    const std::vector<uint8_t>& fileBody = firstTag(fromFile, TagCode::DefineFont4).body;
    EXPECT_EQ(std::string(fileBody.end() - 9, fileBody.end()), "OTTObytes");
    std::filesystem::remove(given);
    EXPECT_THROW(movieFromDescription("font4 f face=DejaVuSans.ttf chars=\"\u4e00\"\n", context()), std::runtime_error)
        << "a character the face lacks";
}

TEST(Description, ButtonsCarryConditionActionsAndAColourTransform)
{
    const std::string shape = "shape s id=1\nend\n";
    const Movie movie = movieFromDescription(shape + "button b id=2 menu\n state up char=s\n"
                                                     " actions press release hex=\"07\"\n"
                                                     " actions releaseoutside key=13 hex=\"0600\"\n"
                                                     " cxform red=0.5 badd=16\nend\n",
                                             context());
    EXPECT_EQ(codes(movie), (std::vector<uint16_t>{32, 34, 23}));
    const std::vector<uint8_t>& button = movie.timeline.tags()[1].body;
    // Id, the menu flag, the offset past the records (2, one record of flags, id, depth,
    // an empty matrix and colour transform of a byte each, and the end byte).
    ASSERT_EQ(button.size(), 5u + 8u + 12u);
    EXPECT_EQ(std::vector<uint8_t>(button.begin(), button.begin() + 5), (std::vector<uint8_t>{2, 0, 1, 10, 0}));
    // Each condition record: the offset to the next (0 for the last), the condition bits
    // in field order, the actions with their end.
    EXPECT_EQ(std::vector<uint8_t>(button.end() - 12, button.end()),
              (std::vector<uint8_t>{6, 0, 0x0C, 0x00, 0x07, 0x00, 0, 0, 0x40, 13 << 1, 0x06, 0x00}));
    // CXFORM: both term kinds, 10-bit fields.
    EXPECT_EQ(movie.timeline.tags()[2].body[0], 2);
    EXPECT_THROW(movieFromDescription(shape + "button b\n state up char=s\n actions hex=\"07\"\nend\n", context()),
                 std::runtime_error)
        << "a condition action names its transitions";
}

TEST(Description, MorphsScenesImportsAndDebugTags)
{
    const std::string shapes = "shape a\n fill solid #ff0000\n rect 0 0 10 10\nend\n"
                               "shape b\n fill solid #0000ff\n rect 0 0 30 30\nend\n";
    struct Case {
        std::string statement;
        std::vector<uint16_t> codes;
    };
    const std::vector<Case> cases = {
        {shapes + "morph m from=a to=b\n", {32, 32, 46}},
        {shapes + "morph m from=a to=b version=2\n", {32, 32, 84}},
        {shapes + "scalinggrid a 1 1 8 8\n", {32, 32, 78}},
        {"scenes scene=\"Scene 1:0\" label=inicio:300\n", {86}},
        {"import url=lib.swf star=Star\nplace star depth=1\n", {57, 26}},
        {"import2 url=lib.swf star=Star\n", {71}},
        {"debugid hex=\"00112233445566778899aabbccddeeff\"\ndebugger password=x\n", {63, 64}},
        {"bitmap b\nplacebitmap b 0 0 4 4 depth=3\n", {20, 85}},
        {"video v frames=2\nvideoframe v frame=1 hex=\"00\"\n", {60, 61}},
        {"font f face=DejaVuSans.ttf chars=\"ab\"\nalignzones f\ntext t font=f \"ab\"\ncsmtext t\n", {75, 73, 33, 74}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codes(movieFromDescription(c.statement, context())), c.codes) << c.statement;

    EXPECT_THROW(movieFromDescription(shapes + "shape c\n fill solid #000000\n ellipse 0 0 5\nend\n"
                                               "morph m from=a to=c\n",
                                      context()),
                 std::runtime_error)
        << "shapes drawn differently do not morph";
    // ImportAssets2's first reserved byte: 1 unless the description asks for another;
    // the option names no character.
    for (const auto& [statement, reserved] : {std::pair{"import2 url=l.swf star=Star\n", 1},
                                              std::pair{"import2 url=l.swf reserved=0 star=Star\n", 0}}) {
        const Movie imports = movieFromDescription(statement, context());
        const std::vector<uint8_t>& body = imports.timeline.tags()[0].body;
        // URL, the two reserved bytes, a count of one, the id and the name.
        ASSERT_EQ(body.size(), 6u + 2u + 2u + 2u + 5u) << statement;
        EXPECT_EQ(body[6], reserved) << statement;
        EXPECT_EQ(body[7], 0) << statement;
        EXPECT_EQ(body[8], 1) << statement;
    }
    const Movie scenes = movieFromDescription("scenes scene=\"Scene 1:0\" label=inicio:300\n", context());
    EXPECT_EQ(scenes.timeline.tags()[0].body,
              (std::vector<uint8_t>{1, 0, 'S', 'c', 'e', 'n', 'e', ' ', '1', 0, 1, 0xAC, 0x02, 'i', 'n', 'i', 'c', 'i', 'o', 0}));
}

TEST(Description, PlacementsChooseTheirTag)
{
    struct Case {
        const char* statement;
        uint16_t code;
        uint8_t flags;
    };
    const std::vector<Case> cases = {
        {"place s depth=1 version=1", 4, 0},
        {"place s depth=1", 26, 0x06},
        {"place s depth=1 name=n alpha=0.5", 26, 0x2E},
        {"move depth=1 x=5", 26, 0x05},
        {"move depth=1", 26, 0x01},
        {"place s depth=1 class=a.B", 70, 0x06},
    };
    for (const auto& c : cases) {
        const Movie movie = movieFromDescription(std::string("binary s\n") + c.statement + "\n", context());
        const Tag& tag = movie.timeline.tags().back();
        EXPECT_EQ(tag.code, c.code) << c.statement;
        if (c.code != 4) {
            EXPECT_EQ(tag.body[0], c.flags) << c.statement;
        }
    }
}

TEST(Description, PlacementFiltersAreWrittenInTheirOrder)
{
    const Movie movie =
        movieFromDescription("binary s\nplace s depth=1 shadow=#10203040 blur=3 glow=#ff8000ff\n", context());
    const Tag& tag = movie.timeline.tags().back();
    ASSERT_EQ(tag.code, 70) << "filters need PlaceObject3";
    EXPECT_EQ(tag.body[1] & 0x01, 0x01) << "the filter-list flag";
    FilterRecord shadow;
    shadow.id = 0;
    shadow.color = Rgba{0x10, 0x20, 0x30, 0x40};
    FilterRecord blur;
    blur.blurX = blur.blurY = 3;
    FilterRecord glow;
    glow.id = 2;
    glow.color = Rgba{0xff, 0x80, 0x00, 0xff};
    glow.blurX = glow.blurY = 6;
    const std::vector<uint8_t> list = encodeFilterList({shadow, blur, glow});
    ASSERT_GE(tag.body.size(), list.size());
    EXPECT_TRUE(std::equal(list.begin(), list.end(), tag.body.end() - std::ptrdiff_t(list.size())))
        << "the list ends the placement";
}

} // namespace
} // namespace swfgen
