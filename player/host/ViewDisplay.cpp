// The view's display side: the per-frame update, drawing through the display context
// (made, resized or dropped as the surface changes), the hand-over of dirty regions to
// the client, and scratch canvases.
#include "player/host/View.h"

#include "player/display/DisplayList.h"
#include "player/display/SubDisp.h"
#include "player/display/ThreadLists.h"
#include "player/host/CoreGlobals.h"
#include "player/host/DisplayContext.h"
#include "player/host/Profiler.h"
#include "player/host/SettingsManager.h"

#include "player/sound/PlatformSoundMix.h"
#include "player/display/Surface.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vello {

namespace coreplayer {

namespace {

constexpr int32_t kTwipsPerPixel = 20;
// The render modes: the GPU one, and the one that counts as it.
constexpr int32_t kGpuMode = 3;
constexpr int32_t kGpuDirectMode = 4;

bool isEmptySurface(const render::SRECT& rect)
{
    return render::rectIsEmpty(rect) || rect.xmax <= rect.xmin || rect.ymax <= rect.ymin;
}

// Whole pixels covering a rectangle of device twips.
void toPixels(const render::SRECT& twips, int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    const auto down = [](int32_t value) { return int32_t(std::floor(double(value) / kTwipsPerPixel)); };
    const auto up = [](int32_t value) { return int32_t(std::ceil(double(value) / kTwipsPerPixel)); };
    *x = down(twips.xmin);
    *y = down(twips.ymin);
    *width = up(twips.xmax) - *x;
    *height = up(twips.ymax) - *y;
}

void clearDirty(DisplayList& list)
{
    list.clearScreenList();
    SubDisp* const surface = list.stageSurface;
    if (!surface)
        return;
    surface->dirtyCount = 0;
    render::rectSetEmpty(&surface->dirtyUnion);
}

} // namespace

void View::updateDisplay()
{
    if (!m_player || !m_displayList || m_player->viewState().m_drawSuspendCount > 0)
        return;
    CorePlayer& player = *m_player;
    DisplayList& list = *m_displayList;
    if (!m_client->skipDisplayUpdate()) {
        Profiler* const profiler = player.services().m_profiler.get();
        const bool profiling = profiler && profiler->rendererProfilingOn();
        if (profiling)
            profiler->markRenderStart();
        if (player.avmCore())
            seams().stageEvents->stageEvent(list, "render");
        if (m_displayContext && !m_displayContext->keepsContent())
            list.invalidateStage();
        std::array<render::SRECT, 4> rects;
        int32_t count = list.collectDirtyRects(rects.data());
        // A GPU stage draws its whole area at once.
        if (count > 1 && list.renderInterface()) {
            for (int32_t i = 1; i < count; ++i)
                render::rectUnion(rects[0], rects[size_t(i)], &rects[0]);
            count = 1;
        }
        bool drawn = false;
        for (int32_t i = 0; i < count; ++i) {
            if (player.pacing().m_paused && !player.viewState().m_firstPaintPending)
                continue;
            player.viewState().m_firstPaintPending = false;
            drawRect(rects[size_t(i)]);
            drawn = true;
        }
        if (drawn && m_displayContext)
            m_displayContext->present();
        clearDirty(list);
        if (profiling)
            profiler->markRenderEnd();
    }
    m_client->displayUpdated();
}

void View::drawRect(const render::SRECT& rect)
{
    CoreGlobals* const globals = m_player->globals();
    if (globals && globals->soundMix && !m_player->pacing().m_paused)
        globals->soundMix->serviceChannels(m_player);
    draw(true);
    if (m_displayContext) {
        int32_t x = 0, y = 0, width = 0, height = 0;
        toPixels(rect, &x, &y, &width, &height);
        m_displayContext->invalidateRect(x, y, width, height);
    } else if (m_displayList->stageSurface) {
        m_client->invalidateBounds(m_displayList->stageSurface->dirtyUnion);
    }
}

bool View::draw(bool render)
{
    if (!m_player || !m_displayList || m_player->life().m_shutDown || m_player->timers().m_quitRequested)
        return false;
    render::SRECT surface;
    render::rectSetEmpty(&surface);
    m_client->getSurfaceRect(&surface, 0);
    if (isEmptySurface(surface))
        return true;
    const PixelSize size = targetSize(surface);
    if (m_displayContext) {
        if (!m_displayContext->isReady()) {
            dropDisplayContext();
        } else if (m_displayContext->needsResize(size)) {
            if (m_displayContext->resize(size)) {
                m_displayContext->setRedrawFlags(false, false);
                attachContext();
            } else {
                dropDisplayContext();
            }
        }
    }
    if (!m_displayContext) {
        DisplayContext* const made = createDisplayContext(surface);
        if (!made)
            return false;
        m_displayContext.reset(made);
        attachContext();
    }
    if (m_client->canDraw() && render)
        m_displayList->updateScreen();
    return m_client->present();
}

void View::attachContext()
{
    m_displayList->setCanvasProvider(m_displayContext.get());
    m_displayList->updateStageLayout(0);
    m_displayList->invalidateStage();
}

void View::dropDisplayContext()
{
    if (!m_displayContext)
        return;
    if (m_displayList) {
        m_displayList->setCanvasProvider(nullptr);
        m_displayList->invalidateStage();
    }
    m_displayContext.reset();
}

PixelSize View::targetSize(const render::SRECT& surface) const
{
    const bool gpu = m_displayList->renderInterface() || (m_displayContext && m_displayContext->drawsOnGpu());
    if (drawsStageAtScreenSize() && gpu && m_displayList->contentScale == 1.0f) {
        PixelSize screen;
        m_player->getScreenPixelSize(&screen.width, &screen.height);
        if (screen.width > 0 && screen.height > 0)
            return screen;
    }
    return {surface.xmax - surface.xmin, surface.ymax - surface.ymin};
}

DisplayContext* View::createDisplayContext(const render::SRECT& surface)
{
    if (isEmptySurface(surface))
        return nullptr;
    CorePlayer& player = *m_player;
    int32_t mode = player.stage().renderMode();
    if (mode == kGpuDirectMode)
        mode = kGpuMode;
    if (mode == 0 && player.globals() && player.globals()->gpuRendering)
        mode = kGpuMode;
    m_allowHardwareContext = !(player.m_settings && player.m_settings->getBool("safefullscreen"));
    PixelSize screen;
    player.getScreenPixelSize(&screen.width, &screen.height);
    player.viewState().m_screenPixelWidth = screen.width;
    player.viewState().m_screenPixelHeight = screen.height;
    const bool fullScreen = isFullScreen();
    // A stage its client scales to the screen itself is drawn at its own size.
    const PixelSize size = drawsStageAtScreenSize() ? screen
                                                    : PixelSize{surface.xmax - surface.xmin, surface.ymax - surface.ymin};
    const bool hardwareFirst = m_allowHardwareContext && (mode == kGpuMode || fullScreen);
    const DisplayContextKind order[] = {DisplayContextKind::kHardware, DisplayContextKind::kSoftware};
    for (size_t i = hardwareFirst ? 0 : 1; i < std::size(order); ++i) {
        if (DisplayContext* made = m_client->createDisplayContext(order[i], mode, size, screen))
            return made;
    }
    return nullptr;
}

void View::invalidateDirtyRegions()
{
    if (!m_player || !m_displayList)
        return;
    std::array<render::SRECT, 4> rects;
    const int32_t count = m_displayList->collectDirtyRects(rects.data());
    for (int32_t i = 0; i < count; ++i) {
        if (m_player->pacing().m_paused && !m_player->viewState().m_firstPaintPending)
            continue;
        m_player->viewState().m_firstPaintPending = false;
        m_client->invalidateRect(rects[size_t(i)]);
    }
    clearDirty(*m_displayList);
}

void View::scaleLevelChanged()
{
    if (m_displayContext)
        draw(false);
}

render::Canvas* View::createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags)
{
    if (m_displayContext)
        return m_displayContext->createCanvas(width, height, format, flags);
    if (flags & kClientCanvas)
        return m_client->createCanvas(width, height, format, flags);
    return nullptr;
}

} // namespace coreplayer

void CorePlayer::updateViewDisplays()
{
    if (!m_displayLists) {
        if (DisplayList* stage = mainDisplayList(); stage && stage->view)
            stage->view->updateDisplay();
        return;
    }
    DisplayListManager::Cursor lists(*m_displayLists.get());
    while (DisplayList* list = lists.next()) {
        if (list->view)
            list->view->updateDisplay();
    }
}

} // namespace vello
