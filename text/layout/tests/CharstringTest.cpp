// The Type 2 interpreter on glyph programs written by the tests: what it draws, the
// width rule, the stems and masks it collects, and the limits that end a program.
#include "text/layout/tests/CFFWriter.h"
#include "text/layout/tests/OpenedCFF.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <functional>

namespace cts::test {
namespace {

using CharstringTest = vello::test::ProcessHeapTest;

constexpr int32_t kDefaultWidth = 300;
constexpr int32_t kNominalWidth = 500;

// A subroutine number as the program writes it, with the bias of a small INDEX.
int32_t subr(int32_t number)
{
    return number - 107;
}

Bytes calls(int32_t number, uint32_t times)
{
    Bytes out;
    for (uint32_t i = 0; i < times; ++i)
        out += csInt(subr(number)) + op(10);
    return out;
}

RecordedPoint on(int32_t x, int32_t y)
{
    return {x << 16, y << 16, true};
}

RecordedPoint off(int32_t x, int32_t y)
{
    return {x << 16, y << 16, false};
}

// `count` horizontal stems, 24 to an operator (the 48 operands the stack holds).
Bytes stemOps(uint32_t count)
{
    Bytes out;
    for (uint32_t done = 0; done < count;) {
        const uint32_t now = count - done < 24 ? count - done : 24;
        out += Bytes(2 * now, 140) + op(18);
        done += now;
    }
    return out;
}

struct Outcome {
    RecordingSink sink;
    HintData hints;
    int32_t advance[2] = {};
    uint32_t err = 0;
};

struct Case {
    const char* name;
    std::vector<Bytes> glyphs;
    std::vector<Bytes> subrs;
    uint32_t glyph = 0;
    uint32_t code = 0;
    int32_t width = kDefaultWidth;
    std::function<void(const Outcome&)> check;
};

const Bytes kMoveAndLine = csArgs({10, 20}) + op(21) + csArgs({30, 0}) + op(5);

TEST_F(CharstringTest, InterpretsGlyphProgramsWithinTheirLimits)
{
    const Case cases[] = {
        {"a glyph id past the count renders glyph 0", {kMoveAndLine + op(14)}, {}, 5, 0, kDefaultWidth,
         [](const Outcome& o) {
             ASSERT_EQ(o.sink.contours.size(), 1u);
             EXPECT_EQ(o.sink.contours[0], (RecordedContour{on(10, 20), on(40, 20)}));
         }},
        {"hmoveto with two operands sets the width, a later odd hstem does not",
         {csArgs({7, 10}) + op(22) + csArgs({1, 2, 3}) + op(1) + op(14)}, {}, 0, 0, kNominalWidth + 7,
         [](const Outcome& o) {
             ASSERT_EQ(o.hints.horizontalStems.count, 1u);
             const auto* stem = static_cast<const StemRecord*>(growArrayAt(&o.hints.horizontalStems, 0));
             EXPECT_EQ(stem->bottom, 2 << 16);
             EXPECT_EQ(stem->top, 5 << 16);
         }},
        {"an odd hstem first sets the width", {csArgs({9, 10, 20}) + op(1) + csArgs({5}) + op(22) + op(14)}, {}, 0, 0,
         kNominalWidth + 9, nullptr},
        {"endchar with one operand sets the width", {csArgs({-40}) + op(14)}, {}, 0, 0, kNominalWidth - 40, nullptr},
        {"a self-calling subroutine fails at the eleventh level", {calls(0, 1) + op(14)}, {calls(0, 1)}, 0, 0x2FD2C0F,
         kDefaultWidth, nullptr},
        {"a program of nested calls stops after 20,000,000 operators",
         {calls(0, 1) + op(14)},
         {calls(1, 7), calls(2, 7), calls(3, 7), calls(4, 7), calls(5, 7), calls(6, 7), calls(7, 7), calls(8, 7),
          calls(9, 7), Bytes{}},
         0, 0x2442C0F, kDefaultWidth, nullptr},
        {"endchar with four accent operands fails", {csArgs({0, 0, 65, 66}) + op(14)}, {}, 0, 0x5282C0F, kDefaultWidth,
         nullptr},
        {"a program without endchar closes its outline", {kMoveAndLine}, {}, 0, 0, kDefaultWidth,
         [](const Outcome& o) {
             EXPECT_EQ(o.sink.closes, 1u);
             ASSERT_EQ(o.sink.contours.size(), 1u);
             EXPECT_EQ(o.sink.contours[0].size(), 2u);
         }},
        {"hintmask after hstems takes leftover pairs as vertical stems",
         {csArgs({10, 20}) + op(1) + csArgs({30, 40, 50, 60}) + op(19) + Bytes{0xA0} + kMoveAndLine + op(14)}, {}, 0, 0,
         kDefaultWidth,
         [](const Outcome& o) {
             EXPECT_EQ(o.hints.horizontalStems.count, 1u);
             ASSERT_EQ(o.hints.verticalStems.count, 2u);
             const auto* second = static_cast<const StemRecord*>(growArrayAt(&o.hints.verticalStems, 1));
             EXPECT_EQ(second->bottom, 120 << 16);
             EXPECT_EQ(second->top, 180 << 16);
             EXPECT_EQ(o.hints.mask.hintCount, 3u);
             EXPECT_EQ(o.hints.mask.byteCount, 1u);
             EXPECT_EQ(o.hints.mask.bytes[0], 0xA0);
             EXPECT_EQ(o.sink.masks, 1u);
             // The mask's byte is not read as an operand.
             ASSERT_EQ(o.sink.contours.size(), 1u);
             EXPECT_EQ(o.sink.contours[0][0], on(10, 20));
         }},
        {"return at the glyph's level fails", {op(11) + op(14)}, {}, 0, 0x31E2C0F, kDefaultWidth, nullptr},
        {"a subroutine number outside the INDEX fails", {calls(3, 1) + op(14)}, {Bytes{11}}, 0, 0x2062D07,
         kDefaultWidth, nullptr},
        {"a subroutine draws and returns",
         {csArgs({10, 20}) + op(21) + calls(0, 2) + op(14)}, {csArgs({5, 0}) + op(5) + op(11)}, 0, 0, kDefaultWidth,
         [](const Outcome& o) {
             ASSERT_EQ(o.sink.contours.size(), 1u);
             EXPECT_EQ(o.sink.contours[0], (RecordedContour{on(10, 20), on(15, 20), on(20, 20)}));
         }},
        {"curves of every form",
         {csArgs({0, 0}) + op(21) + csArgs({1, 2, 3, 4, 5}) + op(31) + csArgs({1, 2, 3, 4}) + op(26)
          + csArgs({9, 1, 2, 3, 4}) + op(27) + csArgs({1, 1, 1, 1, 1, 1, 2, 3}) + op(24) + op(14)},
         {}, 0, 0, kDefaultWidth,
         [](const Outcome& o) {
             ASSERT_EQ(o.sink.contours.size(), 1u);
             EXPECT_EQ(o.sink.contours[0],
                       (RecordedContour{on(0, 0), off(1, 0), off(3, 3), on(8, 7), off(8, 8), off(10, 11), on(10, 15),
                                        off(11, 24), off(13, 27), on(17, 27), off(18, 28), off(19, 29), on(20, 30),
                                        on(22, 33)}));
         }},
        {"flex is drawn as two curves, its depth unused",
         {csArgs({0, 0}) + op(21) + csArgs({10, 0, 10, 5, 10, 0, 10, 0, 10, -5, 10, 0, 50}) + Bytes{12, 35}
          + csArgs({1, 2, 3, 4, 5, 6, 7}) + Bytes{12, 34} + op(14)},
         {}, 0, 0, kDefaultWidth,
         [](const Outcome& o) {
             ASSERT_EQ(o.sink.contours.size(), 1u);
             EXPECT_EQ(o.sink.contours[0],
                       (RecordedContour{on(0, 0), off(10, 0), off(20, 5), on(30, 5), off(40, 5), off(50, 0), on(60, 0),
                                        off(61, 0), off(63, 3), on(67, 3), off(72, 3), off(78, 0), on(85, 0)}));
         }},
        {"unsupported operators are dropped with their operands",
         {csArgs({1, 2}) + Bytes{12, 10} + csArgs({3}) + op(2) + kMoveAndLine + op(14)}, {}, 0, 0, kDefaultWidth,
         [](const Outcome& o) {
             ASSERT_EQ(o.sink.contours.size(), 1u);
             EXPECT_EQ(o.sink.contours[0][0], on(10, 20));
         }},
        {"the five-byte number is 16.16", {Bytes{255, 0, 1, 0x80, 0} + csArgs({0}) + op(21) + op(14)}, {}, 0, 0,
         kDefaultWidth,
         [](const Outcome& o) {
             ASSERT_EQ(o.sink.contours.size(), 1u);
             EXPECT_EQ(o.sink.contours[0][0], (RecordedPoint{0x18000, 0, true}));
         }},
        {"96 stems take part in a hint mask", {stemOps(96) + op(19) + Bytes(12, 0xFF) + op(14)}, {}, 0, 0, kDefaultWidth,
         [](const Outcome& o) { EXPECT_EQ(o.hints.mask.byteCount, 12u); }},
        {"a 97th stem in a hint mask fails", {stemOps(97) + op(19) + Bytes(13, 0xFF) + op(14)}, {}, 0, 0x632C0F,
         kDefaultWidth, nullptr},
    };
    for (const Case& c : cases) {
        CFFTableSpec spec;
        spec.privateDict = dictInt(kDefaultWidth) + op(20) + dictInt(kNominalWidth) + op(21);
        spec.charstrings = c.glyphs;
        spec.localSubrs = c.subrs;
        OpenedCFF cff(cffTable(spec));
        ASSERT_NE(cff.font(), nullptr) << c.name << ": " << std::hex << cff.renderer.err;
        Outcome outcome;
        hintDataInit(&outcome.hints, &cff.allocator, &cff.renderer.err);
        renderGlyphOutline(&cff.renderer, c.glyph, &outcome.sink, &outcome.hints, outcome.advance);
        outcome.err = cff.renderer.err;
        EXPECT_EQ(outcome.err, c.code) << c.name << ": " << std::hex << outcome.err;
        if (c.code == 0) {
            EXPECT_EQ(outcome.advance[0], c.width << 16) << c.name;
            EXPECT_EQ(outcome.advance[1], 0) << c.name;
        }
        if (c.check) {
            SCOPED_TRACE(c.name);
            c.check(outcome);
        }
        hintDataRelease(&outcome.hints);
    }
}

TEST_F(CharstringTest, AProgramPastTheTableIsRefused)
{
    CFFTableSpec spec;
    spec.withPrivate = true;
    spec.charstrings = {kMoveAndLine + op(14)};
    Bytes table = cffTable(spec);
    // The Private DICT is empty and last: cutting the table cuts the program.
    table.resize(table.size() - 3);
    OpenedCFF cff(table);
    ASSERT_NE(cff.font(), nullptr) << std::hex << cff.renderer.err;
    Outcome outcome;
    hintDataInit(&outcome.hints, &cff.allocator, &cff.renderer.err);
    renderGlyphOutline(&cff.renderer, 0, &outcome.sink, &outcome.hints, outcome.advance);
    EXPECT_EQ(cff.renderer.err, 0x483207u) << std::hex << cff.renderer.err;
    EXPECT_TRUE(outcome.sink.contours.empty());
    hintDataRelease(&outcome.hints);
}

} // namespace
} // namespace cts::test
