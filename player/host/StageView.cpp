#include "player/host/StageView.h"

#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"
#include "player/host/DisplayContext.h"
#include "player/host/ShellUtilities.h"
#include "player/host/View.h"

#include "platform/Backend.h"
#include "platform/GLLayer.h"
#include "platform/Layer.h"
#include "platform/NotificationCenter.h"
#include "platform/Screen.h"
#include "platform/WebView.h"

#include <algorithm>
#include <cmath>

namespace vello {

namespace {

// Render modes whose frames never pass through the layer's contents.
constexpr int32_t kGpuModes[] = {2, 3};
// The player's key record of a platform key: a character as itself, a named key as the
// special value the view's key codes read, with its location and the modifiers the host
// holds down as it comes.
VelloKey velloKey(CorePlayer& player, const platform::KeyInput& input, bool down)
{
    // The newer engine's numbers of the key's location.
    constexpr int32_t kNumPadLocation = 3;
    const bool keyPad = input.location == platform::KeyLocation::NumPad;
    int32_t value = 0;
    switch (input.named) {
    case platform::NamedKey::None:
        value = int32_t(input.character);
        break;
    case platform::NamedKey::Enter:
        value = 13;
        break;
    case platform::NamedKey::Escape:
        value = 19;
        break;
    case platform::NamedKey::Tab:
        value = 18;
        break;
    case platform::NamedKey::Backspace:
        value = 8;
        break;
    case platform::NamedKey::Delete:
        value = 6;
        break;
    case platform::NamedKey::Space:
        value = 32;
        break;
    }
    return VelloKey(value, input.named != platform::NamedKey::None, player.isKeyDown(CorePlayer::kShiftKeyCode),
                    player.isKeyDown(CorePlayer::kControlKeyCode), player.isKeyDown(CorePlayer::kAltKeyCode),
                    player.isKeyDown(CorePlayer::kCommandKeyCode), keyPad, false, down,
                    keyPad ? kNumPadLocation : 0);
}

} // namespace

StageView::StageView(const platform::Rect& frame, bool glLayer)
    : platform::View(frame)
    , m_glLayer(glLayer)
    , m_inputEntries(nullptr)
{
    setInputEntries(nullptr);
    setMultipleTouchEnabled(true);
    setContentScaleFactor(CTUtilities::scale());
    // Making the layer makes the view its delegate.
    layer().setOpaque(true);
}

platform::Ref<platform::Layer> StageView::makeLayer() const
{
    if (m_glLayer)
        return platform::makeRef<platform::GLLayer>();
    return platform::View::makeLayer();
}

void StageView::setContentSize(platform::Size size)
{
    m_contentSize = size;
    sizeLayerToFit();
}

void StageView::setFrame(const platform::Rect& frame)
{
    platform::View::setFrame(frame);
    sizeLayerToFit();
}

platform::Size StageView::scaleFactor() const
{
    return {bounds().size.width / m_contentSize.width, bounds().size.height / m_contentSize.height};
}

platform::Transform3D StageView::scaleTransform() const
{
    const platform::Size factor = scaleFactor();
    return platform::Transform3D::scale(factor.width, factor.height, 1);
}

void StageView::sizeLayerToFit()
{
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    platform::Layer& shown = layer();
    shown.setBounds({{0, 0}, m_contentSize});
    shown.setPosition({bounds().size.width / 2, bounds().size.height / 2});
    if (m_autoScalesContent)
        shown.setTransform(scaleTransform());
    setBounds({{0, 0}, bounds().size});
    platform::Transaction::commit();
}

void StageView::setDisplayContext(DisplayContext* context)
{
    m_displayContext = context;
    setNeedsDisplay();
}

bool StageView::isGpuMode() const
{
    if (!m_player)
        return false;
    return std::find(std::begin(kGpuModes), std::end(kGpuModes), m_player->stage().renderMode()) !=
           std::end(kGpuModes);
}

void StageView::displayLayer(platform::Layer& layer)
{
    if (!m_displayContext || isGpuMode())
        return;
    // The player's view may have dropped the context it handed over.
    const coreplayer::View* const view = playerView();
    if (!view || view->displayContext() != m_displayContext)
        return;
    const auto* context = dynamic_cast<const SoftwareDisplayContext*>(m_displayContext);
    const SoftwareCanvas* canvas = context ? context->softwareCanvas() : nullptr;
    if (!canvas || !canvas->bitmapContext())
        return;
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    layer.setContents(canvas->bitmapContext()->createImage());
    platform::Transaction::commit();
}

platform::View* StageView::hitTest(platform::Point point)
{
    // A copy: a report may take a view off the stage.
    const std::vector<platform::Ref<platform::View>> views = subviews();
    for (const platform::Ref<platform::View>& subview : views) {
        auto* web = dynamic_cast<platform::WebView*>(subview.get());
        if (!web || web->tag() != kWebViewTag || !web->delegate())
            continue;
        const bool inside = !web->isHidden() && web->pointInside(web->convertPointFrom(point, this));
        web->delegate()->webViewTouched(*web, inside, inside ? convertPointTo(point, nullptr) : platform::Point{0, 0});
    }
    return platform::View::hitTest(point);
}

void StageView::didLoad()
{
    setFrame(frame());
    platform::NotificationCenter::defaultCenter().post(kDidLoadNotification, this);
}

void StageView::updateFullScreenRect()
{
    platform::View* const holder = superview();
    const platform::Screen& screen = platform::Screen::main();
    platform::Rect rect = platform::applyTransform(screen.applicationFrame(), transform());
    const render::SRECT* wanted = nullptr;
    if (isFullScreen() && m_player && m_player->mainDisplayList() && m_player->mainDisplayList()->view)
        wanted = &m_player->stage().m_fullScreenSourceRect;
    if (wanted && !render::rectIsEmpty(*wanted) && wanted->xmax > wanted->xmin && wanted->ymax > wanted->ymin) {
        // In single precision, as the screen's geometry is.
        const auto screenWidth = float(screen.bounds().size.width);
        const auto screenHeight = float(screen.bounds().size.height);
        const auto width = float(wanted->xmax - wanted->xmin);
        const auto height = float(wanted->ymax - wanted->ymin);
        if (screenWidth / width < screenHeight / height) {
            const float fitted = std::rint(height * screenWidth / width);
            rect.size.height = double(fitted);
            rect.origin.y += double((screenHeight - fitted) * 0.5f);
        } else {
            const float fitted = std::rint(width * screenHeight / height);
            rect.size.width = double(fitted);
            rect.origin.x += double((screenWidth - fitted) * 0.5f);
        }
    }
    if (holder)
        holder->setFrame(rect);
}

void StageView::pause()
{
    if (m_player)
        m_player->pause();
}

void StageView::resume()
{
    if (m_player)
        m_player->resume();
}

coreplayer::View* StageView::playerView() const
{
    DisplayList* const stage = m_player ? m_player->mainDisplayList() : nullptr;
    return stage ? dynamic_cast<coreplayer::View*>(stage->view) : nullptr;
}

void StageView::keyDown(const platform::KeyInput& key)
{
    // The key's events first, then the key itself to the buttons, the focus and the text.
    if (coreplayer::View* const view = playerView()) {
        const VelloKey down = velloKey(*m_player, key, true);
        view->keyDown(down, nullptr);
        view->deliverKey(down, false, nullptr);
    }
}

void StageView::keyUp(const platform::KeyInput& key)
{
    if (coreplayer::View* const view = playerView())
        view->keyUp(velloKey(*m_player, key, false));
}

} // namespace vello
