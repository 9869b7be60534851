// The horizontal scroll a field's widest line allows, and when a new text rectangle
// relays the lines.
#include "player/textfields/tests/FieldFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

class TextRectTest : public test::FieldFixture {};

TEST_F(TextRectTest, TheWidestLineSetsTheHorizontalScroll)
{
    const struct {
        const char* name;
        uint32_t flags;
        int32_t maxScrollH, scrollAfter200;
    } cases[] = {
        // 12 characters of 120 reach 1440 in a 1000 wide rectangle.
        {"read-only", RichEdit::kReadOnly, 440, 200},
        {"editable fields get typing room", 0, 440 + 250, 200},
        {"a wrapping field", RichEdit::kReadOnly | RichEdit::kWordWrap, 0, 0},
        {"a field that is not selectable", RichEdit::kReadOnly | RichEdit::kNotSelectable, 440, 0},
        {"unless a script scrolls it", RichEdit::kReadOnly | RichEdit::kNotSelectable | RichEdit::kScriptScrollH,
         440, 200},
    };
    for (const auto& c : cases) {
        RichEdit* const f = field(8, {'a'});
        f->m_editFlags |= c.flags;
        f->m_textRect.xmax = 1000;
        setText(f, "aa\naaaaaaaaaaaa", EParaFormat());
        f->relayoutFrom(0, 0);
        EXPECT_EQ(f->calcMaxScrollH(), c.maxScrollH) << c.name;
        f->setScrollH(200);
        EXPECT_EQ(f->m_scrollH, c.scrollAfter200) << c.name;
        f->setScrollH(99999);
        EXPECT_EQ(f->m_scrollH, c.scrollAfter200 ? c.maxScrollH : 0) << c.name << ": clamped";
    }
}

TEST_F(TextRectTest, ANewRectangleRelaysWhenItsSizeChangesAndBelowSwf8WhenItMoves)
{
    for (uint8_t version : {uint8_t(7), uint8_t(8)}) {
        RichEdit* const f = field(version, {'a'});
        f->m_editFlags |= RichEdit::kWordWrap;
        setText(f, "aaaaaa", EParaFormat());
        EXPECT_TRUE(f->setTextRect({0, 600, 0, 100}));
        EXPECT_EQ(f->lineCount(), 2);
        EXPECT_FALSE(f->setTextRect({0, 600, 0, 100})) << "unchanged";
        // A moved field keeps its breaks only from SWF 8: a line stuffed by hand shows
        // whether the lines were broken again.
        const EChar extra = f->line(0)->at(0);
        f->line(0)->insertChars(0, &extra, 1, false);
        EXPECT_EQ(f->setTextRect({100, 700, 0, 100}), version <= 7) << int(version);
        EXPECT_EQ(f->line(0)->length(), version <= 7 ? 5 : 6) << int(version);
        EXPECT_TRUE(f->setTextRect({100, 1300, 0, 100})) << "a new width";
        EXPECT_EQ(f->lineCount(), 1);
    }
}

TEST_F(TextRectTest, TheDeviceMatrixPlacesTheTextRectangleInsideTheGutter)
{
    for (uint8_t version : {uint8_t(7), uint8_t(8)}) {
        RichEdit* const f = field(version, {'a'});
        f->m_editFlags &= ~RichEdit::kUseOutlines;
        f->m_editFlags |= RichEdit::kWordWrap;
        f->m_textRect = {};
        f->m_bounds = {0, 2000, 0, 400};
        SObject* const node = f->m_displayNode.value();
        ASSERT_NE(node, nullptr);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        setText(f, "aaaa", EParaFormat());

        // Without a display list the factor is twips to pixels.
        f->updateDeviceMatrix();
        EXPECT_EQ(f->m_textRect.xmin, 2) << int(version);
        EXPECT_EQ(f->m_textRect.xmax, 98);
        EXPECT_EQ(f->m_textRect.ymin, 2);
        EXPECT_EQ(f->m_textRect.ymax, 18);
        EXPECT_TRUE(f->m_deviceScaled);

        // Moving keeps the breaks from SWF 8: a line stuffed by hand shows a relayout.
        const EChar extra{'\n', f->line(0)->at(0).charFormat, f->line(0)->at(0).paraFormat};
        f->line(0)->insertChars(1, &extra, 1, false);
        node->matrix.tx = 200;
        f->updateDeviceMatrix();
        EXPECT_EQ(f->m_textRect.xmin, 12);
        EXPECT_EQ(f->lineCount(), version <= 7 ? 2 : 1) << int(version) << ": relaid only below SWF 8";

        // Scaling drops the layout.
        f->measureLine(0);
        ASSERT_TRUE(f->line(0)->metricsValid());
        auto* parent = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
        render::matrixSetScaleFixed(0x20000, 0x20000, &parent->matrix);
        node->parent = parent;
        f->updateDeviceMatrix();
        EXPECT_FALSE(f->line(0)->metricsValid()) << int(version);
        EXPECT_EQ(f->m_textRect.xmax - f->m_textRect.xmin, 2 * 96) << int(version);
        node->parent = nullptr;
    }
}

TEST_F(TextRectTest, ANodeLessFieldKeepsItsMatrix)
{
    auto* f = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(nullptr, nullptr));
    const render::MATRIX before = f->m_toPixels;
    f->updateDeviceMatrix();
    EXPECT_EQ(f->m_toPixels.tx, before.tx);
    EXPECT_NEAR(render::matrixGetA(f->m_toPixels), 0.05, 1e-3);
    f->updateNativeEditorRect();
    EXPECT_EQ(f->m_nativeEditorRect.xmin, RichEdit::kNoEditorRect);
}

} // namespace
} // namespace vello
