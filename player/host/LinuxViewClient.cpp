#include "player/host/LinuxViewClient.h"

#include "player/host/CorePlayer.h"
#include "player/host/DisplayContext.h"
#include "player/host/View.h"

#include "platform/Backend.h"
#include "platform/Layer.h"
#include "platform/Screen.h"
#include "platform/Touch.h"

#include <cmath>

namespace vello {

namespace {

// Render modes whose frames never pass through the layer's contents.
constexpr int32_t kGpuModes[] = {2, 3};

// The player's key record of a platform key: a character as itself, a named key as the
// special value the view's key codes read.
VelloKey velloKey(const platform::KeyInput& input, bool down)
{
    VelloKey key;
    key.isDown = down;
    switch (input.named) {
    case platform::NamedKey::None:
        key.keyValue = int32_t(input.character);
        return key;
    case platform::NamedKey::Enter:
        key.keyValue = 13;
        break;
    case platform::NamedKey::Escape:
        key.keyValue = 19;
        break;
    case platform::NamedKey::Tab:
        key.keyValue = 18;
        break;
    case platform::NamedKey::Backspace:
        key.keyValue = 8;
        break;
    case platform::NamedKey::Delete:
        key.keyValue = 6;
        break;
    case platform::NamedKey::Space:
        key.keyValue = 32;
        break;
    }
    key.isSpecial = true;
    return key;
}

} // namespace

// The view that shows the stage: its layer takes a copy of the software canvas, its
// first finger is the player's pointer, and as the first responder it takes the keys.
class LinuxViewClient::StageView final : public platform::View {
public:
    StageView(const platform::Rect& frame, CorePlayer& player, coreplayer::View& view)
        : platform::View(frame)
        , m_player(player)
        , m_view(view)
    {
    }

    void displayLayer(platform::Layer& layer) override
    {
        for (const int32_t mode : kGpuModes) {
            if (m_player.stage().renderMode() == mode)
                return;
        }
        const auto* context = dynamic_cast<const SoftwareDisplayContext*>(m_view.displayContext());
        const SoftwareCanvas* canvas = context ? context->softwareCanvas() : nullptr;
        if (!canvas || !canvas->bitmapContext())
            return;
        platform::Transaction::begin();
        platform::Transaction::setDisableActions(true);
        layer.setContents(canvas->bitmapContext()->createImage());
        platform::Transaction::commit();
    }

    void touchesBegan(const platform::TouchSet& touches, const platform::Event&) override
    {
        for (const platform::Ref<platform::Touch>& touch : touches) {
            if (m_finger >= 0)
                return;
            m_finger = touch->finger();
            const auto [x, y, inside] = stagePoint(*touch);
            if (inside)
                m_view.mouseDown(x, y, 1);
            else
                m_view.mouseLeave(true);
        }
    }

    void touchesMoved(const platform::TouchSet& touches, const platform::Event&) override
    {
        if (const platform::Touch* touch = firstFinger(touches)) {
            const auto [x, y, inside] = stagePoint(*touch);
            if (inside)
                m_view.mouseMove(x, y, false);
            else
                m_view.mouseLeave(true);
        }
    }

    bool canBecomeFirstResponder() const override { return true; }
    void keyDown(const platform::KeyInput& key) override { m_view.keyDown(velloKey(key, true), nullptr); }
    void keyUp(const platform::KeyInput& key) override { m_view.keyUp(velloKey(key, false)); }

    void touchesEnded(const platform::TouchSet& touches, const platform::Event&) override { liftFinger(touches); }
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event&) override { liftFinger(touches); }

private:
    struct StagePoint {
        int32_t x;
        int32_t y;
        bool inside;
    };

    const platform::Touch* firstFinger(const platform::TouchSet& touches) const
    {
        for (const platform::Ref<platform::Touch>& touch : touches) {
            if (touch->finger() == m_finger)
                return touch.get();
        }
        return nullptr;
    }

    // The touch in stage pixels, and whether it lies on the stage.
    StagePoint stagePoint(const platform::Touch& touch) const
    {
        const platform::Point point = touch.locationInView(this);
        const double scale = platform::Screen::main().scale();
        const platform::Size size = bounds().size;
        const bool inside = point.x >= 0 && point.y >= 0 && point.x <= size.width && point.y <= size.height;
        return {int32_t(std::floor(point.x * scale)), int32_t(std::floor(point.y * scale)), inside};
    }

    // A lifted finger leaves no hover behind.
    void liftFinger(const platform::TouchSet& touches)
    {
        const platform::Touch* touch = firstFinger(touches);
        if (!touch)
            return;
        const auto [x, y, inside] = stagePoint(*touch);
        (void)inside;
        m_finger = -1;
        m_view.mouseUp(x, y, 1);
        m_view.mouseMove(coreplayer::View::kNowhere, coreplayer::View::kNowhere, false);
    }

    CorePlayer& m_player;
    coreplayer::View& m_view;
    int m_finger = -1;
};

LinuxViewClient::LinuxViewClient(CorePlayer& player, coreplayer::View& view)
    : m_view(view)
    , m_window(platform::makeRef<platform::Window>())
{
    m_owner = &view;
    m_stageView = platform::makeRef<StageView>(m_window->bounds(), player, view);
    m_window->addSubview(platform::Ref<platform::View>(m_stageView.get()));
    m_window->makeKeyAndVisible();
    m_stageView->becomeFirstResponder();
}

LinuxViewClient::~LinuxViewClient()
{
    m_stageView->resignFirstResponder();
    m_stageView->layer().setContents({});
    m_stageView->removeFromSuperview();
}

platform::View& LinuxViewClient::stageView() const
{
    return *m_stageView;
}

bool LinuxViewClient::isFullScreen()
{
    return m_stageView->isFullScreen();
}

void LinuxViewClient::setFullScreen(bool fullScreen, bool interactive)
{
    if (fullScreen == isFullScreen())
        return;
    m_fullScreenInteractive = interactive;
    m_stageView->setFullScreen(fullScreen);
}

int32_t LinuxViewClient::getOrientation()
{
    return m_stageView->orientation();
}

void LinuxViewClient::setOrientation(int32_t orientation)
{
    m_stageView->setOrientation(orientation);
}

bool LinuxViewClient::getAutoOrients()
{
    return m_stageView->autoOrients();
}

void LinuxViewClient::setAutoOrients(bool autoOrients)
{
    m_stageView->setAutoOrients(autoOrients);
}

bool LinuxViewClient::present()
{
    m_stageView->setNeedsDisplay();
    return true;
}

void LinuxViewClient::displayUpdated()
{
    m_view.draw(true);
}

bool LinuxViewClient::skipDisplayUpdate()
{
    if (m_firstUpdateSkipped)
        return false;
    m_firstUpdateSkipped = true;
    return true;
}

void LinuxViewClient::getStageRect(render::SRECT* rect)
{
    const double scale = platform::Screen::main().scale();
    const platform::Size size = m_stageView->bounds().size;
    render::rectSet(0, 0, int32_t(std::lround(size.width * scale)), int32_t(std::lround(size.height * scale)), rect);
}

DisplayContext* LinuxViewClient::createDisplayContext(coreplayer::DisplayContextKind, int32_t,
                                                      coreplayer::PixelSize size, coreplayer::PixelSize)
{
    auto context = std::make_unique<SoftwareDisplayContext>(&m_view, size, kPixelFormat, [this] { present(); });
    if (!context->initialise())
        return nullptr;
    present();
    return context.release();
}

render::Canvas* LinuxViewClient::createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags)
{
    auto canvas = std::make_unique<SoftwareCanvas>(&m_view, width, height, format, flags);
    return canvas->createContext() ? canvas.release() : nullptr;
}

} // namespace vello
