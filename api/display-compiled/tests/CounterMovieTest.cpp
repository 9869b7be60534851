// The counter movie played headless on the Linux host for eight virtual seconds at 24
// frames a second: its document's compiled enterFrame listener sets the placed counter's
// text, late-bound, to 0, 1, ... 180 and reads each back. Every frame's field area must
// equal the area a field of the same definition shows with that number as its initial
// text (a reference movie built here, one such field a frame); the counter movie's
// frames are held as checksums (a differing frame is left as a picture in the build tree).
// The same placed field, whose embedded font gives its text a size, answers TextField's
// scroll, boundary and point queries.
#include "testsupport/FrameGolden.h"
#include "testsupport/HeadlessMovie.h"

#include "api/display/DisplayObject.h"
#include "api/text/TextFieldObject.h"
#include "player/display/SObject.h"
#include "player/script3/PlayerToplevel.h"
#include "tools/swfgen/Description.h"

#include "vm/core/AvmCore.h"
#include "vm/core/StringHolders.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int32_t kLastCount = 180;
// The field's definition and place on the stage, in pixels, as both movies have them
// (fixtures/counter-movie.swfdesc).
constexpr int32_t kFieldX = 10;
constexpr int32_t kFieldY = 8;
constexpr int32_t kFieldWidth = 100;
constexpr int32_t kFieldHeight = 24;
constexpr uint64_t kEightSeconds = 8'000'000'000;

// The reference movie: frame n + 1 shows a field of the counter's definition whose
// initial text is n.
std::vector<uint8_t> referenceMovie()
{
    std::string text = "movie version=10 width=120 height=40 rate=24 compress=none\n"
                       "attributes as3\n"
                       "background #ffffff\n"
                       "font digits face=DejaVuSans.ttf kind=font3 chars=\"0123456789\"\n";
    const std::string definition = " width=" + std::to_string(kFieldWidth) + " height=" + std::to_string(kFieldHeight)
                                   + " font=digits size=16 color=#000000";
    const std::string place = " depth=1 x=" + std::to_string(kFieldX) + " y=" + std::to_string(kFieldY);
    for (int32_t n = 0; n <= kLastCount; ++n)
        text += "edittext n" + std::to_string(n) + definition + " text=\"" + std::to_string(n) + "\"\n";
    for (int32_t n = 0; n <= kLastCount; ++n) {
        if (n > 0)
            text += "remove depth=1\n";
        text += "place n" + std::to_string(n) + place + "\nframe\n";
    }
    swfgen::DescriptionContext context;
    context.fontDirectory = TARMO_SWFGEN_FONT_DIR;
    return swfgen::movieFromDescription(text, context).build();
}

// The field's area of a frame, RGB per pixel, row by row.
std::vector<uint32_t> fieldArea(const platform::Image& image)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = kFieldY; y < kFieldY + kFieldHeight; ++y)
        for (int32_t x = kFieldX; x < kFieldX + kFieldWidth; ++x) {
            const std::array<uint8_t, 4> rgba = image.rgbaAt(uint32_t(x), uint32_t(y));
            pixels.push_back(uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2]);
        }
    return pixels;
}

int32_t inked(const std::vector<uint32_t>& pixels)
{
    int32_t n = 0;
    for (uint32_t p : pixels)
        n += p != 0xffffff;
    return n;
}

// Every presented frame, by number.
using Frames = std::map<uint64_t, platform::Ref<const platform::Image>>;

// The frame of each movie that shows `n`: the counter movie's first frame goes by before
// the document's constructor listens, and its listener runs before each later frame is
// drawn; the reference movie shows its field n on its frame n + 1.
uint64_t counterFrameOf(int32_t n)
{
    return uint64_t(n) + 2;
}
uint64_t referenceFrameOf(int32_t n)
{
    return uint64_t(n) + 1;
}

// The placed counter's TextField, once the movie has played.
ovrik::TextFieldObject* counterOf(vello::CorePlayer& player)
{
    vello::ScriptPlayer* const root = player.m_rootMovie;
    auto* const movieRoot = root ? static_cast<vello::SObject*>(root->rootObject) : nullptr;
    vello::SObject* const node = movieRoot ? movieRoot->firstChild.value() : nullptr;
    return dynamic_cast<ovrik::TextFieldObject*>(ovrik::DisplayObject::ofNode(node));
}

std::string lines(int32_t count)
{
    std::string all;
    for (int32_t i = 0; i < count; ++i)
        all += (i ? "\n" : "") + std::to_string(i);
    return all;
}

// Forty lines overflow the field's 24 pixels, forty digits its 100: the scroll setters
// keep what they are given inside the limits, and a script's horizontal scroll holds
// even in an unselectable field, where the engine keeps none of its own.
void checkScrolling(ovrik::TextFieldObject& field)
{
    ovrik::AvmCore* const core = field.core();
    field.set_multiline(true);
    field.set_text(core->newStringLatin1(lines(40).c_str()));
    const int32_t lastV = field.get_maxScrollV();
    ASSERT_GT(lastV, 1);
    const std::pair<int32_t, int32_t> vertical[] = {{3, 3}, {0, 1}, {1, 1}, {500, lastV}, {-4, 1}};
    for (const auto& [value, reads] : vertical) {
        field.set_scrollV(value);
        EXPECT_EQ(field.get_scrollV(), reads) << "scrollV " << value;
    }

    field.set_multiline(false);
    field.set_text(core->newStringLatin1("0123456789012345678901234567890123456789"));
    const int32_t lastH = field.get_maxScrollH();
    ASSERT_GT(lastH, 10) << "the line reaches past the field";
    const std::pair<int32_t, int32_t> horizontal[] = {{10, 10}, {0, 0}, {lastH + 50, lastH}, {-10, 0}};
    for (const auto& [value, reads] : horizontal) {
        field.set_scrollH(value);
        EXPECT_EQ(field.get_scrollH(), reads) << "scrollH " << value;
    }
    field.set_selectable(false);
    field.set_scrollH(10);
    EXPECT_EQ(field.get_scrollH(), 10) << "the script's scroll holds in an unselectable field";
    field.set_wordWrap(true);
    field.set_scrollH(10);
    EXPECT_EQ(field.get_maxScrollH(), 0) << "wrapped lines never reach past the field";
    EXPECT_EQ(field.get_scrollH(), 0);
    field.set_wordWrap(false);
    field.set_selectable(true);
    field.set_scrollH(0);
}

double numberOf(ovrik::ScriptObject* object, const char* name)
{
    auto* const toplevel = static_cast<ovrik::PlayerToplevel*>(object->vtable()->toplevel());
    return ovrik::AvmCore::toNumber(
        toplevel->getPublicProperty(object->atom(), object->core()->internConstantString(name)));
}

// A character's box is a Rectangle in the field's pixels, null where no character is;
// the point queries find that character at its box's middle, nothing right of the line,
// and the line's end as the boundary nearest there.
void checkPositions(ovrik::TextFieldObject& field)
{
    field.set_text(field.core()->newStringLatin1("123"));
    ovrik::ScriptObject* const box = field.getCharBoundaries(1);
    ASSERT_NE(box, nullptr);
    const double x = numberOf(box, "x");
    const double width = numberOf(box, "width");
    const double height = numberOf(box, "height");
    EXPECT_GT(x, 2) << "the second character stands right of the first";
    EXPECT_GT(width, 2);
    EXPECT_GT(height, 10) << "a 16-pixel font's line";
    for (int32_t outside : {-1, 3, 40})
        EXPECT_EQ(field.getCharBoundaries(outside), nullptr) << outside;
    const double y = numberOf(box, "y") + height / 2;
    EXPECT_EQ(field.getCharIndexAtPoint(x + width / 2, y), 1);
    EXPECT_EQ(field.getCharIndexAtPoint(90, y), -1) << "right of the line's end";
    EXPECT_EQ(field.getCharIndexNearestPoint(90, y), 3) << "the nearest boundary is the line's end";
    EXPECT_EQ(field.getCharIndexNearestPoint(x + width / 2, y), 1);
    EXPECT_EQ(field.getLineIndexAtPoint(x + width / 2, y), 0);
}

TEST(CounterMovieTest, EachFrameShowsTheCountItsListenerSetAsAFieldWithThatInitialTextShowsIt)
{
    const std::string referencePath = std::string(TARMO_COUNTER_OUTPUT) + "/counter-reference.swf";
    {
        const std::vector<uint8_t> bytes = referenceMovie();
        std::ofstream(referencePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Frames reference;
    playertest::traceHeadlessMovie({.url = "app:/counter-reference.swf",
                                    .path = referencePath,
                                    .runNanoseconds = kEightSeconds,
                                    .framePresented = [&](uint64_t frame, const platform::Image* image, uint32_t) {
                                        reference[frame] = platform::Ref<const platform::Image>(image);
                                    }});

    testsupport::FrameGolden golden(std::string(TARMO_COUNTER_GOLDEN) + "/counter-movie-frames.txt", "counter-movie",
                                    TARMO_COUNTER_OUTPUT);
    Frames counter;
    const std::string traced =
        playertest::traceHeadlessMovie({.url = "app:/counter-movie.swf",
                                        .path = TARMO_COUNTER_MOVIE,
                                        .runNanoseconds = kEightSeconds,
                                        .framePresented = [&](uint64_t frame, const platform::Image* image,
                                                              uint32_t checksum) {
                                            counter[frame] = platform::Ref<const platform::Image>(image);
                                            if (frame >= counterFrameOf(0) && frame <= counterFrameOf(kLastCount))
                                                golden.record(frame, image, checksum);
                                        }});

    std::string counts;
    for (int32_t n = 0; n <= kLastCount; ++n)
        counts += std::to_string(n) + "\n";
    EXPECT_EQ(traced, counts) << "the text reads back each count it was set to";

    bool pictured = false;
    for (int32_t n = 0; n <= kLastCount; ++n) {
        const auto shown = counter.find(counterFrameOf(n));
        const auto expected = reference.find(referenceFrameOf(n));
        ASSERT_TRUE(shown != counter.end() && expected != reference.end()) << n << " was not presented";
        const std::vector<uint32_t> area = fieldArea(*shown->second);
        EXPECT_GT(inked(area), 0) << n << " shows nothing";
        const bool same = area == fieldArea(*expected->second);
        EXPECT_TRUE(same) << n << " shows otherwise than a field with it as its initial text";
        if (!same && !pictured) {
            pictured = true;
            const std::string stem = std::string(TARMO_COUNTER_OUTPUT) + "/counter-movie." + std::to_string(n);
            platform::writePng(*shown->second, stem + ".actual.png");
            platform::writePng(*expected->second, stem + ".reference.png");
        }
    }
    golden.check();
}

std::string utf8Of(ovrik::String* text)
{
    ovrik::Utf8StringHolder holder(text);
    return holder.c_str();
}

// htmlText reads HTML into the field (every script-3 field is an HTML one) and writes its
// runs back; text takes tags as they are.
void checkHtmlText(ovrik::TextFieldObject& field)
{
    ovrik::AvmCore* const core = field.core();
    field.set_htmlText(core->newStringLatin1("<b>1</b>2&amp;"));
    EXPECT_EQ(utf8Of(field.get_text()), "12&");
    const std::string html = utf8Of(field.get_htmlText());
    EXPECT_NE(html.find("<B>1</B>2&amp;</FONT></P>"), std::string::npos) << html;
    field.set_text(core->newStringLatin1("<b>3</b>"));
    EXPECT_EQ(utf8Of(field.get_text()), "<b>3</b>");
}

TEST(CounterMovieTest, ThePlacedCounterAnswersScrollAndPositionQueriesInPixels)
{
    bool inspected = false;
    playertest::traceHeadlessMovie({.url = "app:/counter-movie.swf",
                                    .path = TARMO_COUNTER_MOVIE,
                                    .runNanoseconds = 200'000'000,
                                    .inspect = [&](vello::CorePlayer& player) {
                                        ovrik::TextFieldObject* const field = counterOf(player);
                                        ASSERT_NE(field, nullptr);
                                        inspected = true;
                                        checkScrolling(*field);
                                        checkPositions(*field);
                                        checkHtmlText(*field);
                                    }});
    EXPECT_TRUE(inspected);
}

} // namespace
