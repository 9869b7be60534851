// An HTML field styled by a sheet, drawn headless as a movie's frames: a movie built here
// (its block the counter movie's stub, loaded lazily so that scripts run but no document
// is made) places an empty HTML field of an embedded font; between frames the test gives
// it a sheet and a paragraph, then a style for the paragraph (red, larger), then turns
// the paragraph's applied entry into a string and sets another name's style, so that the
// sheet applies itself to the field again. The styled frame differs from
// the plain one where the style puts red ink; the broken entry counts as absent, so the
// last frame is the plain one again, and its wrong type is reported as an uncaught error.
// The frames are held as checksums.
#include "testsupport/FrameGolden.h"
#include "testsupport/HeadlessMovie.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display/DisplayObject.h"
#include "api/text/StyleSheetObject.h"
#include "api/text/TextFieldObject.h"
#include "player/display/SObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "tools/swfgen/Description.h"

#include "vm/core/Atom.h"
#include "vm/core/AvmCore.h"
#include "vm/core/VTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The field's place and size on the stage, in pixels.
constexpr int32_t kFieldX = 10;
constexpr int32_t kFieldY = 5;
constexpr int32_t kFieldWidth = 100;
constexpr int32_t kFieldHeight = 30;

std::vector<uint8_t> styledMovie()
{
    const std::string text = "movie version=10 width=120 height=40 rate=24 compress=none\n"
                             "attributes as3\n"
                             "background #ffffff\n"
                             "doabc file=${ABC_STUB} lazy\n"
                             "font sans face=DejaVuSans.ttf kind=font3 chars=\"ehlo\"\n"
                             "edittext styled width="
                             + std::to_string(kFieldWidth) + " height=" + std::to_string(kFieldHeight)
                             + " font=sans size=12 color=#000000 html\n"
                               "place styled depth=1 x="
                             + std::to_string(kFieldX) + " y=" + std::to_string(kFieldY) + "\nframe\n";
    swfgen::DescriptionContext context;
    context.fontDirectory = TARMO_SWFGEN_FONT_DIR;
    context.defines["ABC_STUB"] = TARMO_STYLESHEET_ABC_STUB;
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

// Pixels that are inked at all, and those that are plainly red.
int32_t inked(const std::vector<uint32_t>& pixels)
{
    int32_t n = 0;
    for (uint32_t p : pixels)
        n += p != 0xffffff;
    return n;
}
int32_t reddish(const std::vector<uint32_t>& pixels)
{
    int32_t n = 0;
    for (uint32_t p : pixels)
        n += (p >> 16 & 0xff) > 0xc0 && (p >> 8 & 0xff) < 0x60 && (p & 0xff) < 0x60;
    return n;
}

// The placed field's TextField.
ovrik::TextFieldObject* fieldOf(vello::CorePlayer& player)
{
    vello::ScriptPlayer* const root = player.m_rootMovie;
    auto* const movieRoot = root ? static_cast<vello::SObject*>(root->rootObject) : nullptr;
    vello::SObject* const node = movieRoot ? movieRoot->firstChild.value() : nullptr;
    return dynamic_cast<ovrik::TextFieldObject*>(ovrik::DisplayObject::ofNode(node));
}

// What the test does to the field between frames, as the root movie's script would.
class Styling {
public:
    explicit Styling(vello::CorePlayer& player)
        : m_player(player)
    {
    }

    // Runs `step` in the root movie's name on its field, inside a player entry; false
    // when something was missing or thrown.
    template <class Step>
    bool run(Step&& step)
    {
        bool done = false;
        vello::runPlayerEntry(&m_player, [&] {
            ovrik::TextFieldObject* const field = fieldOf(m_player);
            if (!field)
                return;
            m_field = field;
            m_toplevel = static_cast<ovrik::PlayerToplevel*>(field->vtable()->toplevel());
            auto* const core = static_cast<ovrik::PlayerAvmCore*>(field->core());
            done = core->callInFrame(m_player.m_rootMovie->newCodeContext(), [&] { step(); }) == nullptr;
        });
        return done;
    }

    void set(ovrik::ScriptObject* receiver, const char* name, ovrik::Atom value)
    {
        m_toplevel->setPublicProperty(receiver, m_field->core()->internConstantString(name), value);
    }
    ovrik::Atom text(const char* value) { return ovrik::stringAtom(m_field->core()->newStringLatin1(value)); }
    ovrik::ScriptObject* style(const char* color, const char* fontSize)
    {
        ovrik::ScriptObject* const made = m_toplevel->constructObject(m_toplevel->objectClass(), "");
        set(made, "color", text(color));
        set(made, "fontSize", text(fontSize));
        return made;
    }
    ovrik::StyleSheetObject* newSheet()
    {
        return dynamic_cast<ovrik::StyleSheetObject*>(
            m_toplevel->constructObject(m_toplevel->getPlayerClass(ovrik::playerglobal::cid::StyleSheet), ""));
    }
    void call(ovrik::ScriptObject* receiver, const char* method, ovrik::Atom first, ovrik::Atom second)
    {
        m_toplevel->callPublicMethod(receiver->atom(), m_field->core()->internConstantString(method), "aa", first,
                                     second);
    }
    ovrik::TextFieldObject* field() const { return m_field; }

private:
    vello::CorePlayer& m_player;
    ovrik::TextFieldObject* m_field = nullptr;
    ovrik::PlayerToplevel* m_toplevel = nullptr;
};

using Frames = std::map<uint64_t, platform::Ref<const platform::Image>>;

TEST(StyleSheetFramesTest, ASheetsStyleRedrawsTheFieldAndAnEntryNotAFormatCountsAsAbsent)
{
    const std::string moviePath = std::string(TARMO_STYLESHEET_OUTPUT) + "/stylesheet-movie.swf";
    {
        const std::vector<uint8_t> bytes = styledMovie();
        std::ofstream(moviePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    testsupport::FrameGolden golden(std::string(TARMO_STYLESHEET_GOLDEN) + "/stylesheet-frames.txt", "stylesheet",
                                    TARMO_STYLESHEET_OUTPUT);
    // The frame after which each step runs; the frame after it shows the step.
    constexpr uint64_t kSheetGiven = 1;
    constexpr uint64_t kStyleSet = 2;
    constexpr uint64_t kEntryBroken = 3;
    vello::LinuxPlayer* player = nullptr;
    ovrik::StyleSheetObject* sheet = nullptr;
    std::vector<std::string> failed;
    Frames frames;
    const std::string traced = playertest::traceHeadlessMovie(
        {.url = "app:/stylesheet-movie.swf",
         .path = moviePath,
         .runNanoseconds = 400'000'000,
         .stageViewShown = [&](vello::LinuxPlayer& shown) { player = &shown; },
         .framePresented = [&](uint64_t frame, const platform::Image* image, uint32_t checksum) {
             frames[frame] = platform::Ref<const platform::Image>(image);
             if (frame > kSheetGiven && frame <= kEntryBroken + 1)
                 golden.record(frame, image, checksum);
             if (!player)
                 return;
             Styling styling(*player);
             if (frame == kSheetGiven && !styling.run([&] {
                     sheet = styling.newSheet();
                     styling.set(styling.field(), "styleSheet", sheet->atom());
                     styling.set(styling.field(), "htmlText", styling.text("<p>hello</p>"));
                 }))
                 failed.push_back("giving the sheet");
             if (frame == kStyleSet && !styling.run([&] {
                     styling.call(sheet, "setStyle", styling.text("p"), styling.style("#FF0000", "20")->atom());
                 }))
                 failed.push_back("setting the style");
             if (frame == kEntryBroken && !styling.run([&] {
                     styling.set(ovrik::atomPtr<ovrik::ScriptObject>(sheet->get__styles()), "p",
                                 styling.text("not a format"));
                     // Another name's style makes the sheet apply itself to its fields again.
                     styling.call(sheet, "setStyle", styling.text("h1"), styling.style("#0000FF", "30")->atom());
                 }))
                 failed.push_back("breaking the entry");
         }});
    EXPECT_EQ(failed, std::vector<std::string>{});
    EXPECT_NE(traced.find("Error #2005: Parameter 0 is of the incorrect type. Should be type TextFormat."),
              std::string::npos)
        << "the entry's wrong type is reported as uncaught: " << traced;
    ASSERT_TRUE(frames.count(kSheetGiven + 1) && frames.count(kStyleSet + 1) && frames.count(kEntryBroken + 1));

    const std::vector<uint32_t> plain = fieldArea(*frames[kSheetGiven + 1]);
    const std::vector<uint32_t> styled = fieldArea(*frames[kStyleSet + 1]);
    const std::vector<uint32_t> broken = fieldArea(*frames[kEntryBroken + 1]);
    EXPECT_GT(inked(plain), 20) << "the paragraph shows";
    EXPECT_EQ(reddish(plain), 0) << "in the field's own black";
    EXPECT_GT(reddish(styled), 20) << "the style's red shows once it is set";
    EXPECT_GT(inked(styled), inked(plain)) << "at the style's larger size";
    EXPECT_TRUE(broken == plain) << "an entry that is not a TextFormat styles nothing";
    golden.check();
}

} // namespace
