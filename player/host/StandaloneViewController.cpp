#include "player/host/StandaloneViewController.h"

#include "player/display/DisplayList.h"
#include "player/host/AppDescriptor.h"
#include "player/host/DisplayContext.h"
#include "player/host/PlayerEntry.h"
#include "player/host/ShellDelegate.h"
#include "player/host/ShellUtilities.h"
#include "player/host/StageView.h"
#include "player/host/View.h"

#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/RunLoop.h"
#include "platform/Screen.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <typeinfo>

namespace vello {

namespace {

int s_deviceOrientation = 0;

double radians(int degrees) { return degrees * std::numbers::pi / 180.0; }

bool isQuarterTurn(int delta) { return delta == 90 || delta == -90 || delta == 270 || delta == -270; }

platform::Application* application() { return platform::Application::shared(); }

} // namespace

int orientationAngle(int orientation)
{
    switch (orientation) {
    case 2:
        return 180;
    case 3:
        return 90;
    case 4:
        return 270;
    default:
        return 0;
    }
}

// ---- CTViewRotationContext

CTViewRotationContext::CTViewRotationContext(const platform::View& view, int beforeOrientation,
                                             int afterOrientation, const platform::Rect& beforeStatusBarFrame,
                                             const platform::Rect& afterStatusBarFrame)
    : m_beforeOrientation(beforeOrientation)
    , m_afterOrientation(afterOrientation)
    , m_rotationDelta(orientationAngle(afterOrientation) - orientationAngle(beforeOrientation))
{
    const double quarter = application() ? application()->statusBarOrientationAnimationDuration() : 0;
    if (isQuarterTurn(m_rotationDelta))
        m_rotationTime = quarter;
    else if (m_rotationDelta == 180 || m_rotationDelta == -180)
        m_rotationTime = 2 * quarter;
    m_beforeStatusBarFrame = platform::applyTransform(
        beforeStatusBarFrame, platform::AffineTransform::rotation(radians(orientationAngle(beforeOrientation))));
    m_afterStatusBarFrame = platform::applyTransform(
        afterStatusBarFrame, platform::AffineTransform::rotation(radians(orientationAngle(afterOrientation))));
    calcBoundsRects(view);
    calcRotationTransforms(view);
}

void CTViewRotationContext::calcBoundsRects(const platform::View& view)
{
    m_newBounds = view.bounds();
    if (!isQuarterTurn(m_rotationDelta))
        return;
    // The status bar moves from one side to another: the view gives back the bar's old
    // height on its new width and makes room for it on its new height.
    const platform::Size old = view.bounds().size;
    m_newBounds.size = {old.height + m_beforeStatusBarFrame.size.height,
                        old.width - m_afterStatusBarFrame.size.height};
}

void CTViewRotationContext::calcRotationTransforms(const platform::View& view)
{
    const double before = m_beforeStatusBarFrame.size.height;
    const double after = m_afterStatusBarFrame.size.height;
    int degrees = 0;
    platform::Point shift;
    switch (m_rotationDelta) {
    case 90:
    case -270:
        degrees = 90;
        shift = {-0.5 * before, 0.5 * after};
        break;
    case 180:
        degrees = 180;
        shift = {0, after};
        break;
    case 270:
    case -90:
        degrees = -90;
        shift = {0.5 * before, 0.5 * after};
        break;
    case -180:
        degrees = -180;
        shift = {0, after};
        break;
    default:
        m_newTransform = view.transform();
        return;
    }
    // Translated in the turned space, turned, then the view's own transform.
    m_newTransform = platform::AffineTransform::translation(shift.x, shift.y)
                         .concat(platform::AffineTransform::rotation(radians(degrees)))
                         .concat(view.transform());
}

// ---- CTStandaloneView

CTStandaloneView::CTStandaloneView(const platform::Rect& frame, CTStandaloneViewController* controller)
    : platform::View(frame)
    , m_stageViewController(platform::makeRef<CTStageViewController>(controller && controller->stageDrawsOnGpu()))
    , m_controller(controller)
{
    // The stage keeps the root movie's size as its content, which the stage view scales
    // to its bounds.
    StageView& stage = m_stageViewController->stageView();
    addSubview(platform::Ref<platform::View>(&stage));
    // Made over the application frame, it fills this view, which has that frame too.
    stage.setFrame(bounds());
    setMultipleTouchEnabled(true);
    setBackgroundColour({0.2, 0.2, 0.2, 1});
    setContentScaleFactor(CTUtilities::scale());
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    stage.setAutoresizingMask(FlexibleWidth | FlexibleHeight);
}

CTStandaloneView::~CTStandaloneView() = default;

StageView& CTStandaloneView::stageView() const { return m_stageViewController->stageView(); }

CorePlayer* CTStandaloneView::player() const { return stageView().player(); }

void CTStandaloneView::setFrame(const platform::Rect& frame)
{
    // A new frame is a new place and new bounds, which wait while the controller turns.
    setCentre(frame.centre());
    setBounds(platform::Rect{bounds().origin, frame.size});
}

void CTStandaloneView::setBounds(const platform::Rect& bounds)
{
    if (m_controller && m_controller->isReorienting())
        m_pendingBounds = bounds;
    else
        reallySetBounds(bounds);
}

void CTStandaloneView::reallySetBounds(const platform::Rect& newBounds)
{
    platform::View* const moviePlayer = findNativeMoviePlayerTopLevelView();
    const uint32_t mask = moviePlayer ? moviePlayer->autoresizingMask() : 0;
    if (moviePlayer)
        moviePlayer->setAutoresizingMask(0);
    platform::View::setBounds(newBounds);
    if (m_controller && m_controller->isReorienting() && m_controller->isFullScreen()) {
        const int orientation = m_controller->orientation();
        const platform::Size factor =
            m_controller->scaleTransformToFullScreenSourceRect(true, orientation != 1 && orientation != 2);
        setTransform(platform::AffineTransform::scale(factor.width, factor.height).concat(transform()));
    }
    if (moviePlayer) {
        const platform::Size screen = platform::Screen::main().bounds().size;
        const bool wide = newBounds.size.width > newBounds.size.height;
        const double height = wide ? screen.width : screen.height;
        moviePlayer->setFrame(
            platform::makeRect(0, newBounds.size.height - height, wide ? screen.height : screen.width, height));
        moviePlayer->setAutoresizingMask(mask);
    }
    updateLayout();
}

void CTStandaloneView::pushBounds(const platform::Rect& newBounds)
{
    m_pendingBounds = bounds();
    reallySetBounds(newBounds);
}

void CTStandaloneView::popBounds()
{
    if (!m_pendingBounds)
        return;
    const platform::Rect parked = *m_pendingBounds;
    m_pendingBounds.reset();
    reallySetBounds(parked);
}

void CTStandaloneView::updateLayout()
{
    if (!m_controller)
        return;
    updateLayout(m_controller->isReorienting()
                 || (!m_controller->isStageLoaded() && m_controller->isStageLoadCodeReady()));
}

void CTStandaloneView::updateLayout(bool redrawAll)
{
    CorePlayer* const owner = player();
    if (!owner)
        return;
    runPlayerEntry(owner, [&] {
        if (DisplayList* const stage = owner->mainDisplayList())
            stage->updateStageLayout(redrawAll ? 1 : 2);
    });
}

void CTStandaloneView::syncBackgroundColor()
{
    CorePlayer* const owner = player();
    DisplayList* const stage = owner ? owner->mainDisplayList() : nullptr;
    platform::View* const holder = superview();
    if (!stage || !holder)
        return;
    const uint8_t* const colour = stage->background; // red, green, blue, alpha
    holder->setBackgroundColour({colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0, colour[3] / 255.0});
}

platform::View* CTStandaloneView::findNativeMoviePlayerTopLevelView() const
{
    if (subviews().size() < 2)
        return nullptr;
    for (const platform::Ref<platform::View>& subview : subviews()) {
        // A plain view, not one of a subclass.
        const platform::View& shown = *subview;
        if (typeid(shown) == typeid(platform::View))
            return subview.get();
    }
    return nullptr;
}

platform::Size CTStandaloneView::bestStageSizeForStageViewFrame(const platform::Rect&) const
{
    const platform::Size content = stageView().contentSize();
    const platform::Size screen = platform::Screen::main().bounds().size;
    const double factor = CTUtilities::orientation() == 1
                              ? std::min(screen.width / content.width, screen.height / content.height)
                              : std::min(screen.height / content.width, screen.width / content.height);
    return {content.width * factor, content.height * factor};
}

void CTStandaloneView::centerStageView()
{
    StageView& stage = stageView();
    const platform::Rect frame = stage.frame();
    const double screenHeight = platform::Screen::main().bounds().size.height;
    const double x = CTUtilities::orientation() != 1 && frame.size.width < screenHeight
                         ? (screenHeight - frame.size.width) / 2
                         : 0;
    stage.setFrame(platform::Rect{{x, 0}, frame.size});
    stage.setNeedsDisplay();
}

// ---- CTStandaloneViewController

CTStandaloneViewController::~CTStandaloneViewController()
{
    stopListeningForRotation();
    if (m_defaultImageView)
        m_defaultImageView->removeFromSuperview();
}

void CTStandaloneViewController::loadView()
{
    m_defaultImageView = {};
    m_stageLoadObserver = platform::NotificationCenter::defaultCenter().addObserver(
        StageView::kDidLoadNotification, nullptr, [this](const platform::Notification&) { stageDidLoad(); });
    setView(platform::makeRef<CTStandaloneView>(platform::Screen::main().applicationFrame(), this));
    m_stageLoadCodeReady = false;
}

void CTStandaloneViewController::viewDidLoad()
{
    if (ShellDelegate* delegate = ShellDelegate::current()) {
        delegate->stopListeningForLaunchRotation();
        m_orientation = delegate->orientationAtLaunchEnd();
    }
    // Before the stage has loaded this only records the orientation.
    setOrientation(m_orientation);
    platform::ViewController::viewDidLoad();
}

StageView* CTStandaloneViewController::stageView() const
{
    return isViewLoaded() ? &const_cast<CTStandaloneViewController*>(this)->standaloneView().stageView() : nullptr;
}

CorePlayer* CTStandaloneViewController::player() const
{
    StageView* const stage = stageView();
    return stage ? stage->player() : nullptr;
}

coreplayer::View* CTStandaloneViewController::playerDefaultView() const
{
    StageView* const stage = stageView();
    return stage ? stage->playerView() : nullptr;
}

void CTStandaloneViewController::stageDidLoad()
{
    m_stageLoadCodeReady = true;
    // The turn's end comes back here.
    if (m_reorienting)
        return;
    standaloneView().updateLayout(true);
    standaloneView().syncBackgroundColor();
    platform::RunLoop::main().postNextTurn(
        [self = platform::Ref<CTStandaloneViewController>(this)] { self->unhideView(); });
}

void CTStandaloneViewController::unhideView()
{
    m_stageLoaded = true;
    if (m_pendingOrientation != 0 && m_pendingOrientation != m_orientation)
        setOrientation(m_pendingOrientation);
    startListeningForRotation();
    if (m_autoOrients && CTAppDescriptor::activeDescriptor().isPadDevice()) {
        const int device = platform::Device::current().orientation();
        if (device >= 1 && device <= 4 && device != m_orientation && shouldAutorotateToOrientation(device))
            setOrientation(device);
    }
    view().setHidden(false);
    if (m_defaultImageView) {
        m_defaultImageView->removeFromSuperview();
        m_defaultImageView = {};
    }
    if (ShellDelegate* delegate = ShellDelegate::current())
        delegate->stageLoaded();
}

bool CTStandaloneViewController::shouldAutorotateToOrientation(int orientation) const
{
    if (!m_stageLoaded) {
        CTAppDescriptor& descriptor = CTAppDescriptor::activeDescriptor();
        if (!descriptor.hasDefaultOrientation())
            return true;
        if (!descriptor.isPadDevice() && !m_autoOrients && (orientation == 2 || orientation == 4))
            return false;
        if (orientation == 3 || orientation == 4)
            return descriptor.wantsLandscape();
        if (orientation == 1 || orientation == 2)
            return !descriptor.wantsLandscape();
        return false;
    }
    if (!m_autoOrients || m_reorienting || orientation == m_orientation)
        return false;
    // The stage decides: a listener may cancel its "orientationChanging".
    coreplayer::View* const stage = playerDefaultView();
    return !stage || stage->orientationChanging(m_orientation, orientation);
}

void CTStandaloneViewController::setOrientation(int orientation)
{
    if (m_stageLoaded && !m_reorienting && orientation != 0 && orientation != m_orientation) {
        platform::NotificationCenter::defaultCenter().post(kWillRotateNotification, this);
        m_reorienting = true;
        CTStandaloneView& shown = standaloneView();
        platform::Rect beforeBar;
        platform::Rect afterBar;
        if (platform::Application* app = application()) {
            beforeBar = app->statusBarFrame();
            const platform::Rect frame = shown.frame();
            app->setStatusBarOrientation(orientation);
            shown.setFrame(frame);
            afterBar = app->statusBarFrame();
        }
        auto context = platform::makeRef<CTViewRotationContext>(shown, m_orientation, orientation, beforeBar, afterBar);
        setContext(context);
        shown.willReorient();
        platform::View::animate(
            context->rotationTime(), [&shown, &context] { shown.setTransform(context->newTransform()); },
            [self = platform::Ref<CTStandaloneViewController>(this), context](bool) { self->rotationDidStop(*context); });
        platform::RunLoop::main().postNextTurn(
            [self = platform::Ref<CTStandaloneViewController>(this), context] { self->finalizeAnimation(*context); });
    }
    m_pendingOrientation = orientation;
}

void CTStandaloneViewController::finalizeAnimation(CTViewRotationContext& context)
{
    standaloneView().setBounds(context.newBounds());
    standaloneView().didReorient();
}

void CTStandaloneViewController::rotationDidStop(const CTViewRotationContext& context)
{
    if (context.afterOrientation() == m_orientation)
        return;
    m_orientation = context.afterOrientation();
    didReorientFromOrientation(context.beforeOrientation());
}

void CTStandaloneViewController::didReorientFromOrientation(int from)
{
    m_reorienting = false;
    coreplayer::View* const stage = playerDefaultView();
    if (m_stageLoaded && stage) {
        standaloneView().updateLayout(true);
        stage->orientationChanged(from, m_orientation);
        platform::NotificationCenter::defaultCenter().post(kDidRotateNotification, this);
    } else if (!m_stageLoaded && m_stageLoadCodeReady) {
        platform::RunLoop::main().postNextTurn(
            [self = platform::Ref<CTStandaloneViewController>(this)] { self->stageDidLoad(); });
    }
}

void CTStandaloneViewController::willRotateToOrientation(int orientation, double)
{
    m_pendingOrientation = orientation;
    m_reorienting = true;
}

void CTStandaloneViewController::willAnimateRotationToOrientation(int, double)
{
    standaloneView().willReorient();
    platform::RunLoop::main().postNextTurn(
        [view = platform::Ref<CTStandaloneView>(&standaloneView())] { view->popBounds(); });
}

void CTStandaloneViewController::didRotateFromOrientation(int orientation)
{
    m_orientation = m_pendingOrientation;
    didReorientFromOrientation(orientation);
    if (m_fullScreenChangePending) {
        m_fullScreenChangePending = false;
        setFullScreen(!isFullScreen());
    }
}

void CTStandaloneViewController::startListeningForRotation()
{
    if (m_rotationObserver)
        return;
    m_rotationObserver = platform::NotificationCenter::defaultCenter().addObserver(
        platform::Device::kOrientationDidChangeNotification, nullptr,
        [](const platform::Notification&) { s_deviceOrientation = platform::Device::current().orientation(); });
}

void CTStandaloneViewController::stopListeningForRotation() { m_rotationObserver.remove(); }

int CTStandaloneViewController::deviceOrientation() { return s_deviceOrientation; }

bool CTStandaloneViewController::isFullScreen() const
{
    const platform::Application* app = application();
    return app && app->isStatusBarHidden();
}

void CTStandaloneViewController::setFullScreen(bool fullScreen)
{
    platform::Application* const app = application();
    if (!app || fullScreen == isFullScreen())
        return;
    if (m_reorienting) {
        m_fullScreenChangePending = true;
        return;
    }
    app->setStatusBarHidden(fullScreen);
    if (StageView* const stage = stageView())
        stage->updateFullScreenRect();
    if (coreplayer::View* const shown = playerDefaultView())
        shown->fullScreenChanged(fullScreen, shown->isFullScreenInteractive());
}

platform::Size CTStandaloneViewController::scaleTransformToFullScreenSourceRect(bool toFullScreen,
                                                                                bool portrait) const
{
    coreplayer::View* const shown = playerDefaultView();
    CorePlayer* const owner = player();
    DisplayContext* const context = shown ? shown->displayContext() : nullptr;
    if (!context || !owner || render::rectIsEmpty(owner->stage().m_fullScreenSourceRect))
        return {1, 1};
    render::SRECT source{};
    render::SRECT destination{};
    coreplayer::PixelSize screen{};
    context->computeLayout(&source, &destination, nullptr, &screen);
    const double width = destination.xmax - destination.xmin;
    const double height = destination.ymax - destination.ymin;
    platform::Size factor = portrait ? platform::Size{width / screen.width, height / screen.height}
                                     : platform::Size{width / screen.height, height / screen.width};
    if (!toFullScreen)
        factor = {1 / factor.width, 1 / factor.height};
    return factor;
}

} // namespace vello
