// What scripts, the view and the text fields ask of a node's place on the stage: its
// bounds there, the older engine's numbered properties, the pointer's visibility and the
// refresh of the edit texts of a subtree.
#include "player/host/CorePlayer.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/EditTextEngine.h"
#include "player/display/SObject.h"
#include "player/display/ThreadLists.h"
#include "player/host/View.h"
#include "player/textfields/RichEdit.h"
#include "player/movie/ScriptPlayer.h"

#include <algorithm>
#include <cmath>

namespace vello {

namespace {

// The API version from which a node's stage bounds follow the newer display rules.
constexpr int32_t kNewerDisplayRulesApi = 668;

MATRIX concatFloat(const MATRIX& below, const MATRIX& above)
{
    MATRIX out;
    render::matrixConcatFloat(below, above, &out, false);
    return out;
}

// The matrix from `node`'s parent to the top of its parent chain.
MATRIX parentChainMatrix(const SObject* node)
{
    MATRIX running;
    render::matrixIdentity(&running, render::MatrixForm::kFloat);
    for (SObject* up = node->parent.value(); up; up = up->parent.value())
        running = concatFloat(running, up->matrix);
    return running;
}

// The matrix in the float or the fixed form the SWF 8 rule asks for.
MATRIX inPlayersForm(const MATRIX& matrix, bool useSwf8Features)
{
    MATRIX out = matrix;
    if (useSwf8Features && !render::matrixIsFloat(out))
        render::matrixToFloat(&out);
    else if (!useSwf8Features && render::matrixIsFloat(out))
        render::matrixToFixed(&out);
    return out;
}

// The length of a matrix column in 16.16 fixed point, capped, as the percentage a scale
// property reads.
double columnScale(double first, double second)
{
    const double fixedLength = std::min(std::hypot(first, second) * 65536.0, 21474836.0);
    return std::trunc(fixedLength) * 100.0 / 65536.0;
}

} // namespace

void CorePlayer::getStageBounds(SObject* node, render::SRECT* out, bool pixels)
{
    render::rectSetEmpty(out);
    if (!node)
        return;
    if (version().apiVersion() < kNewerDisplayRulesApi) {
        node->computeBounds3D(parentChainMatrix(node), out, false, true, false);
    } else {
        node->computeBounds(out, true, true);
    }
    DisplayList* const list = node->getDisplayList();
    if (!pixels || render::rectIsEmpty(*out) || !list)
        return;
    // What the stage's raster covers, in twips of its unscaled content.
    MATRIX stage;
    list->stageTransform(&stage);
    render::SRECT device;
    render::matrixTransformRect(stage, *out, &device);
    const double scale = list->contentScale > 0 ? double(list->contentScale) : 1.0;
    out->xmin = render::sat_cast<int32_t>(std::floor(device.xmin / scale));
    out->ymin = render::sat_cast<int32_t>(std::floor(device.ymin / scale));
    out->xmax = render::sat_cast<int32_t>(std::ceil(device.xmax / scale));
    out->ymax = render::sat_cast<int32_t>(std::ceil(device.ymax / scale));
}

double CorePlayer::getDisplayProperty(SObject* node, int index)
{
    if (!node)
        return 0;
    // The matrix as the SWF 8 rule holds it: switching forms is recorded in the node.
    node->matrix = inPlayersForm(node->matrix, useSwf8Features());
    const MATRIX& m = node->matrix;
    const bool actionRuns = scriptRun().m_actionContext != nullptr;
    switch (index) {
    case 0:
    case 1: {
        EditTextEngine* const engine = node->characterType == int32_t(CharacterType::EditText)
                                           ? node->attr().textEditor.value()
                                           : nullptr;
        if (engine && !render::rectIsEmpty(engine->m_bounds)) {
            render::SPOINT corner{engine->m_bounds.xmin, engine->m_bounds.ymin};
            render::matrixTransformPoint(m, corner, &corner);
            return (index == 0 ? corner.x : corner.y) / 20.0;
        }
        return (index == 0 ? m.tx : m.ty) / 20.0;
    }
    case 2:
        return actionRuns ? columnScale(render::matrixGetA(m), render::matrixGetB(m)) : node->xScale;
    case 3:
        return actionRuns ? columnScale(render::matrixGetC(m), render::matrixGetD(m)) : node->yScale;
    case 6:
        return node->attr().colorTransform.alphaMultiplier * 100.0 / 256.0;
    case 7:
        return (node->flags & kNodeVisible) ? 1 : 0;
    case 8:
    case 9: {
        render::SRECT bounds;
        node->computeBounds(&bounds, false, true);
        if (render::rectIsEmpty(bounds))
            return 0;
        return (index == 8 ? bounds.xmax - bounds.xmin : bounds.ymax - bounds.ymin) / 20.0;
    }
    case 10: {
        if (actionRuns)
            return std::atan2(render::matrixGetB(m), render::matrixGetA(m)) * 180.0 / M_PI;
        double degrees = std::fmod(node->rotation, 360.0);
        if (degrees > 180)
            degrees -= 360;
        else if (degrees < -180)
            degrees += 360;
        return degrees;
    }
    case 20:
    case 21: {
        render::SPOINT mouse = pointer().m_mousePosition;
        globalToLocal(node, &mouse, true);
        return (index == 20 ? mouse.x : mouse.y) / 20.0;
    }
    case 22:
    case 23:
    case 24:
    case 25:
        return 0;
    default:
        return 1;
    }
}

bool CorePlayer::setMouseVisible(bool show)
{
    const bool wasVisible = !viewState().m_cursorHidden;
    viewState().m_cursorHidden = !show;
    auto* const list = static_cast<DisplayList*>(pointer().m_pointerDisplayList);
    auto* const view = list ? dynamic_cast<coreplayer::View*>(list->view) : nullptr;
    if (getHostRecord() && view) {
        if (view->refreshCursor())
            setCursor(viewState().m_cursor);
    } else {
        viewState().m_cursor = show ? coreplayer::View::kCursorArrow : coreplayer::View::kCursorHidden;
        setCursor(viewState().m_cursor);
    }
    return wasVisible;
}

SecurityContext* CorePlayer::lastKeySecurityContext() const
{
    const ScriptPlayerHandle* const handle = pointer().m_lastKey.m_movie.get();
    const ScriptPlayer* const movie = handle ? handle->movie() : nullptr;
    return movie ? movie->securityContext : nullptr;
}

void CorePlayer::setCursorKind(CursorKind kind)
{
    viewState().m_cursorKind = kind;
    DisplayListManager* const lists = displayLists();
    if (!lists)
        return;
    DisplayListManager::Cursor walk(*lists);
    while (DisplayList* list = walk.next()) {
        if (auto* const view = dynamic_cast<coreplayer::View*>(list->view))
            view->refreshCursor();
    }
}

void CorePlayer::refreshEditTextsBelow(SObject* node)
{
    if (!node)
        return;
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        refreshEditTextsBelow(child);
    if (node->characterType == int32_t(CharacterType::EditText)) {
        if (EditTextEngine* engine = node->attr().textEditor.value())
            engine->refresh();
    }
}

namespace {

// The list's focused text field: the edit text whose text is edited.
RichEdit* focusedFieldOf(const DisplayList& list, SObject** node)
{
    *node = list.textFocusNode();
    return *node ? dynamic_cast<RichEdit*>((*node)->attr().textEditor.value()) : nullptr;
}

} // namespace

void CorePlayer::focusedTextInputRect(DisplayList& list)
{
    SObject* node = nullptr;
    RichEdit* const field = focusedFieldOf(list, &node);
    if (!field || field->isLockedForEdit())
        return;
    // Empty: the host places no caret.
    render::SRECT caret;
    render::rectSetEmpty(&caret);
    if (render::SRECT local; field->caretRect(&local)) {
        render::SPOINT topLeft{local.xmin, local.ymin};
        render::SPOINT bottomRight{local.xmax, local.ymax};
        localToGlobal(node, &topLeft, true);
        localToGlobal(node, &bottomRight, true);
        caret = {topLeft.x, bottomRight.x, topLeft.y, bottomRight.y};
    }
    render::SRECT bounds;
    getStageBounds(node, &bounds, false);
    hostTextInputRect(field, bounds, caret);
}

bool CorePlayer::focusedTextIsEditable(DisplayList& list)
{
    SObject* node = nullptr;
    const RichEdit* const field = focusedFieldOf(list, &node);
    return field && field->isEditable();
}

} // namespace vello
