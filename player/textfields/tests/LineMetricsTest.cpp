// The vertical scroll a field's lines allow.
#include "player/movie/tests/TimelineFixture.h"

#include "player/textfields/RichEdit.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

class LineMetricsTest : public test::TimelineFixture {
protected:
    // A field of `lines` lines measured as 15 + 5 units with `leading`, the last one empty
    // with `trailingBreak`, in a text rectangle 100 units high.
    RichEdit* fieldOf(int32_t lines, int32_t leading, int32_t version, bool editable, bool trailingBreak)
    {
        auto* field = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(nullptr, nullptr));
        field->m_swfVersion = version;
        field->m_editFlags = editable ? 0 : RichEdit::kReadOnly;
        field->m_textRect = {0, 1000, 0, 100};
        const int32_t total = lines + (trailingBreak ? 1 : 0);
        for (int32_t i = 0; i < total; ++i) {
            if (i > 0) {
                EXPECT_TRUE(field->insertLine(i));
            }
            ELine& line = *field->line(i);
            const bool last = trailingBreak && i == total - 1;
            if (!last) {
                const EChar chars[] = {{'x', 0, 0}, {uint16_t(i == lines - 1 ? 'y' : 10), 0, 0}};
                line.insertChars(0, chars, 2, false);
            }
            line.m_ascent = 15;
            line.m_descent = 5;
            line.m_leading = leading;
            line.m_height = 20 + leading;
            line.m_metricsValid = true;
        }
        return field;
    }
};

TEST_F(LineMetricsTest, TheLastTopLineKeepsTheRectangleFull)
{
    const struct {
        const char* name;
        int32_t lines, leading, version;
        bool editable, trailingBreak;
        int32_t expected;
    } cases[] = {
        {"one line", 1, 0, 8, false, false, 0},
        {"ten lines below SWF 8", 10, 0, 7, false, false, 5},
        {"ten lines of leading 2 from SWF 8", 10, 2, 8, false, false, 6},
        {"below SWF 8 only the lines below count their leading", 10, 2, 7, false, false, 6},
        {"five lines fit", 5, 0, 8, false, false, 0},
        {"a trailing break of a dynamic field", 10, 0, 7, false, true, 5},
        {"a trailing break of an input field", 10, 0, 7, true, true, 6},
    };
    for (const auto& c : cases) {
        RichEdit* const field = fieldOf(c.lines, c.leading, c.version, c.editable, c.trailingBreak);
        EXPECT_EQ(field->calcMaxScrollV(), c.expected) << c.name;
        field->setScrollV(99);
        EXPECT_EQ(field->m_scrollV, c.expected) << c.name << ": clamped";
        field->setScrollV(-3);
        EXPECT_EQ(field->m_scrollV, 0) << c.name;
        field->scrollVBy(1);
        EXPECT_EQ(field->m_scrollV, c.expected > 0 ? 1 : 0) << c.name;
    }
}

} // namespace
} // namespace vello
