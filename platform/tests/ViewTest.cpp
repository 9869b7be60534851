#include "platform/Layer.h"
#include "platform/View.h"
#include "platform/ViewController.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using platform::makeRect;
using platform::makeRef;
using platform::Point;
using platform::Rect;
using platform::Ref;
using platform::View;

void expectNear(Point actual, Point expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

TEST(ViewTest, ConvertPointThroughOffsetsAndTransformsAndBack)
{
    auto root = makeRef<View>(makeRect(0, 0, 320, 480));
    auto rotated = makeRef<View>(makeRect(10, 20, 200, 100));
    rotated->setTransform(platform::AffineTransform::rotation(std::numbers::pi / 2));
    auto inner = makeRef<View>(makeRect(30, 10, 50, 50));
    root->addSubview(rotated);
    rotated->addSubview(inner);

    // The rotated view's centre (110, 70) stays put; its bounds centre (100, 50) maps there.
    expectNear(rotated->convertPointTo({100, 50}, root.get()), {110, 70}, "centre");
    // One point right in the rotated view is one point down in the root.
    expectNear(rotated->convertPointTo({101, 50}, root.get()), {110, 71}, "rotation");
    expectNear(inner->convertPointTo({0, 0}, rotated.get()), {30, 10}, "offset");

    const Point p{12.5, -3.25};
    expectNear(inner->convertPointFrom(inner->convertPointTo(p, root.get()), root.get()), p, "round trip");
    expectNear(root->convertPointFrom(root->convertPointTo(p, inner.get()), inner.get()), p, "round trip back");

    // The frame of a quarter-turned view swaps its sides around the same centre.
    const Rect frame = rotated->frame();
    expectNear(frame.origin, {60, -30}, "turned frame origin");
    expectNear({frame.size.width, frame.size.height}, {100, 200}, "turned frame size");
}

TEST(ViewTest, AutoresizingWidthAndHeightFollowTheSuperviewsBounds)
{
    auto superview = makeRef<View>(makeRect(0, 0, 320, 480));
    auto flexible = makeRef<View>(makeRect(10, 20, 300, 440));
    flexible->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight); // 18
    auto fixed = makeRef<View>(makeRect(5, 5, 10, 10));
    superview->addSubview(flexible);
    superview->addSubview(fixed);

    superview->setFrame(makeRect(0, 0, 480, 320));
    EXPECT_EQ(flexible->frame(), makeRect(10, 20, 460, 280));
    EXPECT_EQ(fixed->frame(), makeRect(5, 5, 10, 10));

    superview->setBounds(makeRect(0, 0, 320, 480));
    EXPECT_EQ(flexible->frame(), makeRect(10, 20, 300, 440));
}

TEST(ViewTest, HitTestTakesTheFrontMostVisibleView)
{
    auto root = makeRef<View>(makeRect(0, 0, 100, 100));
    auto back = makeRef<View>(makeRect(0, 0, 100, 100));
    auto front = makeRef<View>(makeRect(0, 0, 50, 50));
    root->addSubview(back);
    root->addSubview(front);

    EXPECT_EQ(root->hitTest({10, 10}), front.get());
    EXPECT_EQ(root->hitTest({60, 60}), back.get());
    front->setHidden(true);
    EXPECT_EQ(root->hitTest({10, 10}), back.get());
    EXPECT_EQ(root->hitTest({100, 10}), nullptr);
    root->insertSubview(front, 0);
    front->setHidden(false);
    EXPECT_EQ(root->hitTest({10, 10}), back.get());
}

// Holds the full-screen and orientation settings, as the stage's controller does.
class SettingsController final : public platform::ViewController {
public:
    void setFullScreen(bool fullScreen) override { m_fullScreen = fullScreen; }
    bool isFullScreen() const override { return m_fullScreen; }
    int orientation() const override { return 3; }

private:
    bool m_fullScreen = false;
};

TEST(ViewTest, FullScreenAndOrientationGoUpTheChainToAController)
{
    auto controller = makeRef<SettingsController>();
    controller->setView(makeRef<View>(makeRect(0, 0, 320, 480)));
    auto middle = makeRef<View>(makeRect(0, 0, 320, 480));
    auto stage = makeRef<View>(makeRect(0, 0, 320, 480));
    controller->view().addSubview(middle);
    middle->addSubview(stage);

    stage->setFullScreen(true);
    EXPECT_TRUE(stage->isFullScreen());
    EXPECT_EQ(stage->orientation(), 3);

    auto alone = makeRef<View>(makeRect(0, 0, 10, 10));
    auto child = makeRef<View>(makeRect(0, 0, 10, 10));
    alone->addSubview(child);
    child->setFullScreen(true);
    EXPECT_FALSE(child->isFullScreen());
    EXPECT_EQ(child->orientation(), 0);
    EXPECT_FALSE(child->autoOrients());
}

class CountingView final : public View {
public:
    using View::View;
    void displayLayer(platform::Layer& layer) override
    {
        ++displays;
        layer.setContents(nullptr);
    }
    int displays = 0;

private:
    ~CountingView() override = default;
};

TEST(ViewTest, MarkedLayerDisplaysOnceAndUnmarkedNever)
{
    auto view = makeRef<CountingView>(makeRect(0, 0, 10, 10));
    EXPECT_FALSE(view->layer().displayIfNeeded());
    view->setNeedsDisplay();
    view->layer().setNeedsDisplay();
    EXPECT_TRUE(view->layer().displayIfNeeded());
    EXPECT_FALSE(view->layer().displayIfNeeded());
    EXPECT_EQ(view->displays, 1);
}

TEST(ViewTest, TransactionsNestTheirDisableActions)
{
    using platform::Transaction;
    EXPECT_FALSE(Transaction::disableActions());
    Transaction::begin();
    Transaction::setDisableActions(true);
    Transaction::begin();
    EXPECT_TRUE(Transaction::disableActions());
    Transaction::setDisableActions(false);
    Transaction::commit();
    EXPECT_TRUE(Transaction::disableActions());
    Transaction::commit();
    EXPECT_FALSE(Transaction::disableActions());
}

TEST(ViewTest, ControllerLoadsItsViewOnceAndDetachesOnDeath)
{
    class Counting final : public platform::ViewController {
    public:
        void viewDidLoad() override { ++loads; }
        int loads = 0;
    };
    Ref<View> view;
    {
        auto controller = makeRef<Counting>();
        EXPECT_FALSE(controller->isViewLoaded());
        view = Ref<View>(&controller->view());
        controller->view();
        EXPECT_EQ(controller->loads, 1);
        EXPECT_EQ(view->nextResponder(), controller.get());
    }
    EXPECT_EQ(view->viewController(), nullptr);
    EXPECT_EQ(view->nextResponder(), nullptr);
}

} // namespace
