#include "player/host/LinuxViewClient.h"

#include "player/host/CorePlayer.h"
#include "player/host/DisplayContext.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/OpenGLES2DisplayContext.h"
#include "player/host/ShellUtilities.h"
#include "player/host/StageOrientation.h"
#include "player/host/View.h"
#include "player/display/SObject.h"
#include "player/textfields/RichEdit.h"

#include "platform/Device.h"
#include "platform/GLContext.h"
#include "platform/GLLayer.h"
#include "platform/Layer.h"
#include "platform/Screen.h"

namespace vello {

LinuxViewClient::LinuxViewClient(CorePlayer& player, coreplayer::View& view)
    : m_player(player)
    , m_view(view)
    , m_window(platform::makeRef<platform::Window>())
    , m_ownsWindow(true)
{
    m_owner = &view;
    m_fullScreenInteractive = true;
    const auto* host = dynamic_cast<const LinuxPlayer*>(&player);
    m_stageView = platform::makeRef<StageView>(m_window->bounds(), host && host->glContext());
    m_stageView->setPlayer(&player);
    // The stage view fills whatever frame its holder is given.
    m_stageView->setAutoresizingMask(platform::View::FlexibleWidth | platform::View::FlexibleHeight);
    m_window->addSubview(platform::Ref<platform::View>(m_stageView.get()));
    m_window->makeKeyAndVisible();
    m_stageView->becomeFirstResponder();
    m_textEditor = std::make_unique<TextEditController>(*m_stageView);
}

LinuxViewClient::LinuxViewClient(CorePlayer& player, coreplayer::View& view, platform::Window& window,
                                 StageView& stageView)
    : m_player(player)
    , m_view(view)
    , m_window(&window)
    , m_stageView(&stageView)
    , m_ownsWindow(false)
{
    m_owner = &view;
    m_fullScreenInteractive = true;
    m_stageView->setPlayer(&player);
    m_stageView->becomeFirstResponder();
    m_textEditor = std::make_unique<TextEditController>(*m_stageView);
}

LinuxViewClient::~LinuxViewClient()
{
    m_textEditor.reset();
    m_stageView->resignFirstResponder();
    m_stageView->setDisplayContext(nullptr);
    m_stageView->setPlayer(nullptr);
    m_stageView->layer().setContents({});
    if (m_ownsWindow)
        m_stageView->removeFromSuperview();
}

void LinuxViewClient::editTextFocusChanged(bool focused)
{
    m_textEditor->onFocusEditText(focused);
}

void LinuxViewClient::editTextBoundsChanged(SObject* node, const render::SRECT& bounds)
{
    auto* const field = node ? dynamic_cast<RichEdit*>(node->attr().textEditor.value()) : nullptr;
    m_textEditor->onEditTextGlobalBoundsChanged(field, bounds);
}

bool LinuxViewClient::isNativeTextEditing()
{
    return m_textEditor->editedField() != nullptr;
}

bool LinuxViewClient::isNativeTextEditorVisible()
{
    return m_textEditor->isEditorShown();
}

void LinuxViewClient::setNativeTextEditorCaretRect(const render::SRECT& rect)
{
    m_textEditor->setCaretRect(rect);
}

void LinuxViewClient::editTextSelectionChanged(bool ignore)
{
    m_textEditor->onEditTextSelectionChanged(ignore);
}

bool LinuxViewClient::isKeyboardActive()
{
    return m_textEditor->isKeyboardActive();
}

void LinuxViewClient::passwordMask(uint16_t* records, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        records[size_t(i) * kCharacterRecordWords] = kPasswordCharacter;
}

bool LinuxViewClient::isFullScreen()
{
    return m_stageView->isFullScreen();
}

void LinuxViewClient::setFullScreen(bool fullScreen, bool interactive)
{
    m_fullScreenInteractive = interactive;
    if (fullScreen != isFullScreen())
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

void LinuxViewClient::setAspectRatio(int32_t orientation)
{
    m_stageView->setOrientation(orientation);
}

int32_t LinuxViewClient::getDeviceOrientation()
{
    return platform::Device::current().orientation();
}

bool LinuxViewClient::getAutoOrients()
{
    return m_stageView->autoOrients();
}

void LinuxViewClient::setAutoOrients(bool autoOrients)
{
    m_stageView->setAutoOrients(autoOrients);
}

bool LinuxViewClient::getSupportedOrientations(std::vector<int32_t>* orientations)
{
    for (const char* name : {"default", "rotatedLeft", "rotatedRight", "upsideDown"})
        orientations->push_back(interfaceOrientationFromName(name));
    return true;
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
    const double scale = CTUtilities::scale();
    const platform::Size content = m_stageView->contentSize();
    *rect = {0, int32_t(content.width * scale), 0, int32_t(content.height * scale)};
    const render::SRECT& source = m_player.stage().m_fullScreenSourceRect;
    if (isFullScreen() && !render::rectIsEmpty(source)) {
        rect->xmax = source.xmax - source.xmin;
        rect->ymax = source.ymax - source.ymin;
    }
}

DisplayContext* LinuxViewClient::createDisplayContext(coreplayer::DisplayContextKind kind, int32_t,
                                                      coreplayer::PixelSize size, coreplayer::PixelSize)
{
    const auto* host = dynamic_cast<const LinuxPlayer*>(&m_player);
    const bool gpu = host && host->renderMode() == LinuxPlayer::kGpuRenderMode && glContext() && glLayer();
    if (kind == coreplayer::DisplayContextKind::kHardware && gpu) {
        auto context = std::make_unique<OpenGLES2CompositingDisplayContext>(&m_view, size, size, *this);
        if (!context->initGPUResources())
            return nullptr;
        m_stageView->setDisplayContext(context.get());
        // The layer shows the cleared frame until the first drawn one.
        context->present();
        return context.release();
    }
    auto context = std::make_unique<SoftwareDisplayContext>(&m_view, size, kPixelFormat, [this] { present(); });
    if (!context->initialise())
        return nullptr;
    m_stageView->setDisplayContext(context.get());
    return context.release();
}

platform::GLContext* LinuxViewClient::glContext()
{
    const auto* host = dynamic_cast<const LinuxPlayer*>(&m_player);
    return host ? host->glContext() : nullptr;
}

platform::GLLayer* LinuxViewClient::glLayer()
{
    return dynamic_cast<platform::GLLayer*>(&m_stageView->layer());
}

bool LinuxViewClient::mayDeleteGLNames() const
{
    return !m_player.isShuttingDown() && m_player.viewState().m_drawSuspendCount == 0;
}

render::Canvas* LinuxViewClient::createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags)
{
    auto canvas = std::make_unique<SoftwareCanvas>(&m_view, width, height, format, flags);
    return canvas->createContext() ? canvas.release() : nullptr;
}

bool LinuxViewClient::isHardwareRendering() const
{
    const int32_t mode = m_player.stage().renderMode();
    return mode == 2 || mode == 3;
}

} // namespace vello
