// The display floor's own operations on the player's state: access between security
// contexts, the hit test's nesting, the full-screen source rectangle's limits, the
// redraw-region switches over the display lists and the bitmap store's users.
#include "player/display/DisplayHost.h"

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/ThreadLists.h"

#include "net/http/security/SecurityContext.h"

#include "memory/SystemAlloc.h"

#include <algorithm>

namespace vello {

bool DisplayHost::contextCanAccess(const SecurityContext* from, const SecurityContext* to) const
{
    return from == to || (from && from->canAccessOld(to));
}

SCharacter* DisplayHost::nodeCharacter(const SObject* node) const
{
    return node->character;
}

void DisplayHost::markBitmapUserChanged(SObject* node, bool areaRecorded)
{
    node->setModified(areaRecorded ? kNodeBitmapRectChanged : kNodeChanged);
}

void DisplayHost::adjustHitTestDepth(bool leaving)
{
    if (!leaving)
        ++m_hitTestDepth;
    else if (m_hitTestDepth > 0)
        --m_hitTestDepth;
}

void DisplayHost::ScratchFree::operator()(render::FloatPoint* points) const
{
    Gelmo::systemFree(points);
}

render::FloatPoint* DisplayHost::scratchPoints(uint32_t count)
{
    constexpr uint32_t kLeast = 64;
    if (count > m_scratchPointCount || !m_scratchPoints) {
        const uint32_t size = std::max(count, kLeast);
        m_scratchPoints.reset();
        m_scratchPoints.reset(static_cast<render::FloatPoint*>(Gelmo::systemAlloc(sizeof(render::FloatPoint) * size)));
        m_scratchPointCount = size;
    }
    return m_scratchPoints.get();
}

void DisplayHost::clampFullScreenSourceRect()
{
    constexpr int32_t kLargestSide = 2880;
    render::SRECT& rect = m_stage.m_fullScreenSourceRect;
    if (render::rectIsEmpty(rect))
        return;
    if (int64_t(rect.xmax) - rect.xmin >= kLargestSide)
        rect.xmax = rect.xmin + kLargestSide;
    if (int64_t(rect.ymax) - rect.ymin >= kLargestSide)
        rect.ymax = rect.ymin + kLargestSide;
}

void StageState::setRedrawRegionsShown(bool show, DisplayListManager* lists)
{
    const bool turnsOff = m_showRedrawRegions && !show;
    m_showRedrawRegions = show;
    if (!turnsOff || !lists)
        return;
    DisplayListManager::Cursor cursor(*lists);
    while (DisplayList* list = cursor.next()) {
        if (list->stageSurface)
            list->invalidateStage();
    }
}

void StageState::setAllDisplayListsFlag(uint32_t value, DisplayListManager* lists)
{
    if (!lists)
        return;
    DisplayListManager::Cursor cursor(*lists);
    while (DisplayList* list = cursor.next())
        list->outlineColour = value;
}

} // namespace vello
