// The stage matrix: scale modes, alignments, both matrix forms, the scale level, the
// letterbox of a full-screen GPU stage, and what a recomputation invalidates.

#include "player/display/DisplayList.h"
#include "player/host/View.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/display/Surface.h"

#include "DisplayTestFixture.h"

#include "render/gpu/tests/RecordingRenderInterface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vello {
namespace {

using render::SRECT;

// A player on a device with a screen.
class ScreenPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    void getScreenPixelSize(int32_t* width, int32_t* height) override
    {
        *width = screenWidth;
        *height = screenHeight;
    }
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
};

// A client whose full-screen state the test sets.
struct FullScreenClient : coreplayer::ViewClientEmpty {
    bool isFullScreen() override { return fullScreen; }
    bool fullScreen = false;
};

struct CountingView : coreplayer::View {
    CountingView() { setClient(client); }
    void scaleLevelChanged() override { ++levelChanges; }
    int levelChanges = 0;
    FullScreenClient* client = new FullScreenClient;
};

class StageMatrixTest : public test::PlayerDisplayTest<ScreenPlayer> {
protected:
    StageMatrixTest()
    {
        list = DisplayList::create(nullptr, gc());
        list->player = &player();
        list->setView(&view);
    }
    ~StageMatrixTest() override { delete list; }

    // The SWF 8 feature set gives the float form.
    void useFloat(bool on) { player().version().setRootSwfVersion(on ? 8 : 7); }
    const MATRIX& stage() const { return list->baseTransform.matrix; }
    // Forgets the marks of the last invalidation.
    void settle()
    {
        list->root.value()->flags &= ~(kNodeChanged | kNodeDescendantChanged);
        list->displayChanged = 0;
    }
    bool invalidated() const { return (list->root.value()->flags & kNodeChanged) != 0; }

    DisplayList* list;
    CountingView view;
};

constexpr SRECT kPortrait{0, 6400, 0, 9600};

TEST_F(StageMatrixTest, HandWorkedRowsInTheFixedForm)
{
    useFloat(false);
    list->updateStageMatrix(kPortrait, {0, 640, 0, 960}, 0, DisplayList::kShowAll);
    EXPECT_FALSE(render::matrixIsFloat(stage()));
    EXPECT_EQ(stage()._fixed.a, 6554);
    EXPECT_EQ(stage()._fixed.d, 6554);
    EXPECT_EQ(stage().tx, 0);
    EXPECT_EQ(stage().ty, 0);

    list->updateStageMatrix(kPortrait, {0, 480, 0, 800}, 0, DisplayList::kShowAll);
    EXPECT_EQ(stage()._fixed.a, 4915);
    EXPECT_EQ(stage()._fixed.d, 4915);
    EXPECT_EQ(stage().tx, 0);
    EXPECT_EQ(stage().ty, 40) << "the shorter movie is centred vertically";
}

TEST_F(StageMatrixTest, EdgeCasesGiveTheirScalesInBothForms)
{
    struct Case {
        const char* what;
        SRECT movie;
        SRECT stage;
        int32_t exponent;
        uint32_t flags;
        float contentScale;
        double scale;
        int32_t tx;
        int32_t ty;
    };
    SRECT empty;
    render::rectSetEmpty(&empty);
    const Case cases[] = {
        {"show all at the movie's aspect", {0, 11000, 0, 8000}, {0, 1100, 0, 800}, 0, DisplayList::kShowAll, 1.0f,
         0.1, 0, 0},
        {"show all on a wider stage centres", {0, 2000, 0, 2000}, {0, 200, 0, 100}, 0, DisplayList::kShowAll, 1.0f,
         0.05, 50, 0},
        {"no scale at content scale 2 and level 4", {0, 2000, 0, 2000}, {0, 200, 0, 200}, 2, DisplayList::kNoScale,
         2.0f, 0.4, 0, 0},
        {"an empty stage is the movie's own", {0, 2000, 0, 1000}, empty, 1, DisplayList::kShowAll, 1.0f, 0.1, 0, 0},
        {"a flat stage is the movie's own", {0, 2000, 0, 1000}, {0, 300, 5, 5}, 0, DisplayList::kExactFit, 1.0f,
         0.05, 0, 0},
    };
    for (bool floatForm : {false, true}) {
        useFloat(floatForm);
        for (const Case& c : cases) {
            list->contentScale = c.contentScale;
            list->updateStageMatrix(c.movie, c.stage, c.exponent, c.flags);
            const std::string what = std::string(c.what) + (floatForm ? " (float)" : " (16.16)");
            EXPECT_EQ(render::matrixIsFloat(stage()), floatForm) << what;
            EXPECT_NEAR(render::matrixGetA(stage()), c.scale, 1e-4) << what;
            EXPECT_NEAR(render::matrixGetD(stage()), c.scale, 1e-4) << what;
            EXPECT_EQ(stage().tx, c.tx) << what;
            EXPECT_EQ(stage().ty, c.ty) << what;
            EXPECT_EQ(list->stageSurface->scaleLevel, 1 << c.exponent) << what;
        }
    }
}

TEST_F(StageMatrixTest, EveryModeAndAlignmentPlacesThePortraitMovie)
{
    struct Align {
        const char* name;
        uint32_t flags;
    };
    const Align aligns[] = {{"centre", 0},
                            {"left", DisplayList::kAlignLeft},
                            {"right", DisplayList::kAlignRight},
                            {"top", DisplayList::kAlignTop},
                            {"bottom", DisplayList::kAlignBottom},
                            {"no alignment", DisplayList::kStageNoAlign}};
    const char* const modes[] = {"show all", "no border", "exact fit", "no scale"};
    const SRECT stages[] = {{0, 640, 0, 960}, {0, 768, 0, 1024}, {0, 480, 0, 800}};
    for (bool floatForm : {false, true}) {
        useFloat(floatForm);
        for (const SRECT& shown : stages) {
            for (int32_t exponent = 0; exponent <= 2; ++exponent) {
                const int32_t level = 1 << exponent;
                const int64_t width = int64_t(shown.xmax) * level;
                const int64_t height = int64_t(shown.ymax) * level;
                for (uint32_t mode = 0; mode < 4; ++mode) {
                    for (const Align& align : aligns) {
                        list->updateStageMatrix(kPortrait, shown, exponent, mode | align.flags);
                        const std::string what = std::string(modes[mode]) + ", " + align.name + ", "
                                                 + std::to_string(shown.xmax) + " wide at level "
                                                 + std::to_string(level) + (floatForm ? " (float)" : " (16.16)");
                        SRECT box;
                        render::matrixTransformRect(stage(), kPortrait, &box);
                        // Scale rounding over 9,600 twips, plus the snap to whole pixels.
                        const int64_t tolerance = level + 1;
                        const auto near = [tolerance](int64_t a, int64_t b) { return std::llabs(a - b) <= tolerance; };
                        const int64_t boxWidth = int64_t(box.xmax) - box.xmin;
                        const int64_t boxHeight = int64_t(box.ymax) - box.ymin;
                        switch (mode) {
                        case DisplayList::kShowAll:
                            EXPECT_TRUE(boxWidth <= width + tolerance && boxHeight <= height + tolerance) << what;
                            EXPECT_TRUE(near(boxWidth, width) || near(boxHeight, height)) << what;
                            break;
                        case DisplayList::kNoBorder:
                            EXPECT_TRUE(boxWidth >= width - tolerance && boxHeight >= height - tolerance) << what;
                            EXPECT_TRUE(near(boxWidth, width) || near(boxHeight, height)) << what;
                            break;
                        case DisplayList::kExactFit:
                            EXPECT_TRUE(near(boxWidth, width) && near(boxHeight, height)) << what;
                            break;
                        default:
                            EXPECT_TRUE(near(boxWidth, 320 * level) && near(boxHeight, 480 * level)) << what;
                        }
                        const bool left = align.flags == DisplayList::kAlignLeft;
                        const bool right = align.flags == DisplayList::kAlignRight;
                        const bool top = align.flags == DisplayList::kAlignTop;
                        const bool bottom = align.flags == DisplayList::kAlignBottom;
                        if (align.flags == DisplayList::kStageNoAlign) {
                            EXPECT_TRUE(near(box.xmin, 0) && near(box.ymin, 0)) << what;
                        } else {
                            const int64_t x = left ? box.xmin : right ? box.xmax : (box.xmin + box.xmax) / 2;
                            const int64_t y = top ? box.ymin : bottom ? box.ymax : (box.ymin + box.ymax) / 2;
                            EXPECT_TRUE(near(x, left ? 0 : right ? width : width / 2)) << what;
                            EXPECT_TRUE(near(y, top ? 0 : bottom ? height : height / 2)) << what;
                        }
                        EXPECT_EQ(stage().tx % level, 0) << what;
                        EXPECT_EQ(stage().ty % level, 0) << what;
                        EXPECT_EQ(list->stageSurface->scaleLevel, level) << what;
                        EXPECT_EQ(list->stageSurface->rasterMode, level == 1 ? 1 : 2) << what;
                    }
                }
            }
        }
    }
}

TEST_F(StageMatrixTest, WithoutAlignmentTheStageOffsetMovesTheOrigin)
{
    useFloat(false);
    list->updateStageMatrix(kPortrait, {10, 650, 20, 980}, 1, DisplayList::kExactFit | DisplayList::kStageNoAlign);
    EXPECT_EQ(stage().tx, -20);
    EXPECT_EQ(stage().ty, -40);
}

TEST_F(StageMatrixTest, OnlyAChangeInvalidatesAndALevelChangeTellsTheView)
{
    useFloat(false);
    list->updateStageMatrix(kPortrait, {0, 640, 0, 960}, 0, DisplayList::kShowAll);
    EXPECT_TRUE(invalidated());
    settle();
    list->updateStageMatrix(kPortrait, {0, 640, 0, 960}, 0, DisplayList::kShowAll);
    EXPECT_FALSE(invalidated()) << "equal inputs";
    EXPECT_EQ(view.levelChanges, 0);

    list->updateStageMatrix(kPortrait, {0, 640, 0, 960}, 1, DisplayList::kShowAll);
    EXPECT_EQ(list->stageSurface->scaleLevel, 2);
    EXPECT_EQ(view.levelChanges, 1);
    EXPECT_TRUE(invalidated());
    EXPECT_EQ(stage()._fixed.a, 13107);
    settle();

    // The rasteriser's flags alone: the quality byte decides coarse sampling above level 1.
    list->quality = 1;
    list->updateStageMatrix(kPortrait, {0, 640, 0, 960}, 1, DisplayList::kShowAll);
    EXPECT_TRUE(invalidated());
    EXPECT_EQ(list->stageSurface->rasterFlags, 0u);
    list->quality = 0;
    list->smoothing = 1;
    list->updateStageMatrix(kPortrait, {0, 640, 0, 960}, 1, DisplayList::kShowAll);
    EXPECT_EQ(list->stageSurface->rasterFlags, 5u);
    settle();

    // A frozen stage matrix stays while the level does; an exponent without a level is refused.
    list->baseTransform.stateFlags = 1;
    list->updateStageMatrix(kPortrait, {0, 480, 0, 800}, 1, DisplayList::kShowAll);
    EXPECT_FALSE(invalidated());
    list->baseTransform.stateFlags = 0;
    list->updateStageMatrix(kPortrait, {0, 480, 0, 800}, 32, DisplayList::kShowAll);
    EXPECT_FALSE(invalidated());
    EXPECT_EQ(list->stageSurface->scaleLevel, 2);
}

TEST_F(StageMatrixTest, AFullScreenGpuStageIsLetterboxed)
{
    render::test::RecordingRenderInterface gpu;
    struct Provider : CanvasProvider {
        render::Canvas* canvas() override { return nullptr; }
        render::IGPURenderInterface* renderInterface() override { return gpu; }
        render::IGPURenderInterface* gpu = nullptr;
    } provider;
    provider.gpu = &gpu;
    list->setCanvasProvider(&provider);
    player().screenWidth = 640;
    player().screenHeight = 1280;
    useFloat(true);

    list->updateStageMatrix(kPortrait, {0, 320, 0, 480}, 0, DisplayList::kShowAll);
    EXPECT_FLOAT_EQ(list->letterboxScale, 1.0f) << "not full screen";
    view.client->fullScreen = true;
    list->updateStageMatrix(kPortrait, {0, 320, 0, 480}, 0, DisplayList::kShowAll);
    EXPECT_FLOAT_EQ(list->letterboxScale, 2.0f);
    EXPECT_EQ(list->letterboxOffsets[0], 0);
    EXPECT_EQ(list->letterboxOffsets[1], 160);
    EXPECT_NEAR(render::matrixGetA(stage()), 0.1, 1e-6);
    EXPECT_EQ(stage().tx, 0);
    EXPECT_EQ(stage().ty, 160);

    list->contentScale = 2.0f;
    list->updateStageMatrix(kPortrait, {0, 320, 0, 480}, 0, DisplayList::kShowAll);
    EXPECT_FLOAT_EQ(list->letterboxScale, 1.0f) << "only at content scale 1";
    list->setCanvasProvider(nullptr);
}

} // namespace
} // namespace vello
