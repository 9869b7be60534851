// The built-in properties of a clip by number ("_x" is 0, "_ymouse" 21) as older-engine
// code reads them, and the boolean members the display code asks of a node's object.
#include "player/host/CorePlayer.h"

#include "player/core/SCharacter.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"
#include "player/core/StringRep16.h"
#include "player/script2/ScriptNameServices.h"
#include "player/script2/ScriptServices.h"

#include "player/display/DisplayList.h"
#include "player/display/EditTextEngine.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vello {

namespace {

enum ClipProperty {
    kX = 0,
    kY,
    kXScale,
    kYScale,
    kCurrentFrame,
    kTotalFrames,
    kAlpha,
    kVisible,
    kWidth,
    kHeight,
    kRotation,
    kTarget,
    kFramesLoaded,
    kName,
    kDropTarget,
    kUrl,
    kHighQuality,
    kFocusRect,
    kSoundBufTime,
    kQuality,
    kXMouse,
    kYMouse,
};

ScriptPlayer* movieOf(const SObject* node)
{
    if (node->character && node->character->movie)
        return static_cast<ScriptPlayer*>(node->character->movie);
    const ScriptThread* const timeline = static_cast<const ScriptThread*>(node->timeline.value());
    return timeline ? timeline->player : nullptr;
}

// The URL a clip of `movie` shows the running code: the whole URL, or only its site
// root (without one, the empty URL) when the movie hides it from code that may not
// reach it.
std::string clipUrl(const CorePlayer& player, const ScriptPlayer* movie)
{
    const SecurityContext* const current = player.security().currentContext();
    const SecurityContext* const own = movie->securityContext;
    if (!movie->urlInaccessible || current == own || player.contextCanAccess(current, own))
        return movie->url;
    UrlResolution url;
    url.resolveRelative(movie->url.c_str(), nullptr, false);
    UrlResolution root;
    return url.getSiteRoot(root) ? root.m_url.c_str() : std::string();
}

constexpr double kFixedOne = 65536.0;
// A SWF 4 scale write rebuilds the matrix only past this many 16.16 units of difference,
// so that a scale read back and written again leaves the matrix as it was.
constexpr double kScaleSlack = 16.0;

// A matrix column in 16.16 units.
struct Column {
    double first;
    double second;
};

Column columnOf(const MATRIX& m, bool yColumn)
{
    if (yColumn)
        return {render::matrixGetC(m) * kFixedOne, render::matrixGetD(m) * kFixedOne};
    return {render::matrixGetA(m) * kFixedOne, render::matrixGetB(m) * kFixedOne};
}

void storeColumn(MATRIX* m, bool yColumn, const Column& column)
{
    if (yColumn) {
        render::matrixSetC(m, column.first / kFixedOne);
        render::matrixSetD(m, column.second / kFixedOne);
    } else {
        render::matrixSetA(m, column.first / kFixedOne);
        render::matrixSetB(m, column.second / kFixedOne);
    }
}

// The column's unit direction as 16.16 cosine and sine, rounded to nearest; an empty
// column points along its own axis.
Column unitDirection(const Column& column, bool yColumn)
{
    const double length = std::hypot(column.first, column.second);
    if (length == 0)
        return yColumn ? Column{0, kFixedOne} : Column{kFixedOne, 0};
    return {std::round(column.first / length * kFixedOne), std::round(column.second / length * kFixedOne)};
}

// SWF 4 `_xscale` or `_yscale`: the column takes the new length `percent` asks for,
// keeping its direction; false when it lies within the slack of the current length.
bool rescaleColumn(MATRIX* m, bool yColumn, double percent)
{
    const double scale = std::trunc(percent / 100.0 * kFixedOne);
    const Column column = columnOf(*m, yColumn);
    if (std::fabs(scale - std::hypot(column.first, column.second)) <= kScaleSlack)
        return false;
    const Column unit = unitDirection(column, yColumn);
    storeColumn(m, yColumn, {scale * unit.first / kFixedOne, scale * unit.second / kFixedOne});
    return true;
}

// SWF 4 `_rotation`: both columns turn to `degrees` (16.16 degrees), keeping their lengths.
void rotateInPlace(MATRIX* m, double degrees)
{
    const double angle = std::trunc(degrees * kFixedOne) / kFixedOne * M_PI / 180.0;
    const Column x = columnOf(*m, false);
    const Column y = columnOf(*m, true);
    const double xLength = std::hypot(x.first, x.second);
    const double yLength = std::hypot(y.first, y.second);
    const double cosine = std::round(std::cos(angle) * kFixedOne) / kFixedOne;
    const double sine = std::round(std::sin(angle) * kFixedOne) / kFixedOne;
    storeColumn(m, false, {xLength * cosine, xLength * sine});
    storeColumn(m, true, {-yLength * sine, yLength * cosine});
}

// The twips an edit text's `_x` or `_y` is measured from: its text bounds' corner through
// the node's matrix without translation.
render::SPOINT editTextOrigin(const SObject* node)
{
    render::SPOINT corner{0, 0};
    if (node->characterType != int32_t(CharacterType::EditText))
        return corner;
    const EditTextEngine* const engine = node->attr().textEditor.value();
    if (!engine || render::rectIsEmpty(engine->m_bounds))
        return corner;
    MATRIX linear = node->matrix;
    linear.tx = 0;
    linear.ty = 0;
    corner = {engine->m_bounds.xmin, engine->m_bounds.ymin};
    render::matrixTransformPoint(linear, corner, &corner);
    return corner;
}

} // namespace

void CorePlayer::setClipProperty(SObject* node, int index, double value)
{
    if (!node)
        return;
    switch (index) {
    case kX:
    case kY: {
        const render::SPOINT origin = editTextOrigin(node);
        const int32_t twips = std::isnan(value) ? 0 : render::sat_cast<int32_t>(value * 20.0);
        const int32_t position = render::sat_cast<int32_t>(int64_t(twips) - (index == kX ? origin.x : origin.y));
        int32_t& stored = index == kX ? node->matrix.tx : node->matrix.ty;
        if (stored != position) {
            stored = position;
            node->setModified(kNodePositionChanged);
        }
        break;
    }
    case kXScale:
    case kYScale:
    case kRotation:
        setScaleOrRotation(node, index, value);
        break;
    case kAlpha:
        setAlpha(node, value);
        break;
    case kVisible:
        setVisible(node, value != 0);
        break;
    case kWidth:
    case kHeight:
        if (value < 0)
            break;
        node->setGeometryProperty(index, value);
        node->setModified(kNodeChanged);
        node->flags |= kNodeScriptTransform;
        noteTransformChanged(node);
        break;
    case kHighQuality: {
        const int32_t quality = value == 0 ? 0 : 2;
        const bool best = value > 1.5;
        if (quality != m_stage.m_quality || best != m_stage.m_bestQuality) {
            m_stage.m_quality = quality;
            m_stage.m_bestQuality = best;
            if (DisplayList* list = node->getDisplayList())
                list->updateStageLayout(2);
        }
        m_stage.m_autoQuality = false;
        break;
    }
    case kFocusRect:
        if (DisplayList* list = node->getDisplayList()) {
            list->focusRectEnabled = value != 0;
            list->updateFocusRect(nullptr);
        }
        break;
    case kSoundBufTime: {
        const SecurityContext* const executing = m_security.m_executingContext;
        if (!executing || executing->canAccessRoot())
            m_sound.m_soundBufferTime = std::isnan(value) ? 0 : render::sat_cast<int32_t>(value);
        break;
    }
    default:
        break;
    }
}

void CorePlayer::setScaleOrRotation(SObject* node, int index, double value)
{
    if (runsSwf4Code(*this)) {
        // The matrix itself changes, in whichever form the node keeps it.
        bool rebuilt = true;
        if (index == kRotation)
            rotateInPlace(&node->matrix, value);
        else
            rebuilt = rescaleColumn(&node->matrix, index == kYScale, value);
        if (rebuilt)
            node->setModified(kNodeChanged);
    } else {
        const double current = index == kXScale ? node->xScale : index == kYScale ? node->yScale : node->rotation;
        if (value != current) {
            node->setGeometryProperty(index, value);
            node->setModified(kNodeChanged);
        }
    }
    node->flags |= kNodeScriptTransform;
    noteTransformChanged(node);
}

void CorePlayer::setAlpha(SObject* node, double value)
{
    const int16_t multiplier = std::isnan(value) ? 0 : render::sat_cast<int16_t>(value * 2.56);
    const render::ColorTransform& current = node->attr().colorTransform;
    if (multiplier != current.alphaMultiplier) {
        render::ColorTransform changed = current;
        changed.alphaMultiplier = multiplier;
        const bool allUnit = changed.alphaMultiplier == 256 && changed.redMultiplier == 256
            && changed.greenMultiplier == 256 && changed.blueMultiplier == 256;
        const bool anyOffset = changed.alphaOffset != 0 || changed.redOffset != 0 || changed.greenOffset != 0
            || changed.blueOffset != 0;
        changed.flags = (allUnit ? 0 : render::ColorTransform::kHasMultiply) | (anyOffset ? render::ColorTransform::kHasAdd : 0);
        node->setColorTransform(changed);
        node->setModified(kNodeChanged);
    }
    node->flags |= kNodeScriptTransform;
}

void CorePlayer::setVisible(SObject* node, bool visible)
{
    if (visible == ((node->flags & kNodeVisible) != 0))
        return;
    node->flags = (visible ? node->flags | kNodeVisible : node->flags & ~uint32_t(kNodeVisible)) | kNodeRecomposite;
    if (!visible && !dropHiddenFocus(node))
        return;
    node->setModified(kNodeChanged);
}

bool CorePlayer::dropHiddenFocus(SObject* node)
{
    // A node outside any list still takes the focus out of the player's main one.
    DisplayList* const list = node->getDisplayList() ? node->getDisplayList() : mainDisplayList();
    if (!list)
        return true;
    Gelmo::GCWeakRef* const ref = node->weakRef();
    if (SObject* const field = list->textFocusNode(); field && field->isDescendantOf(node))
        list->setTextFocus(nullptr, false);
    if (SObject* const target = list->focusRectOwner.value(); target && target->isDescendantOf(node)) {
        list->setFocus(nullptr);
        list->updateFocusRect(list->focusRectOwner.value());
        list->focusRectOwner = nullptr;
        render::rectSetEmpty(&list->focusTargetRect);
        render::rectSetEmpty(&list->focusRect);
    }
    return ref->get() != nullptr;
}

void CorePlayer::noteTransformChanged(SObject*) {}

void CorePlayer::setClipPropertyIfNumber(SObject* node, int index, double value)
{
    if (!std::isnan(value))
        setClipProperty(node, index, value);
}

bool CorePlayer::getClipPropertyByIndex(ScriptObject* clip, int index, ScriptAtom& out)
{
    SObject* const node = clip ? clip->getDisplayObject() : nullptr;
    ScriptPlayer* const movie = node ? movieOf(node) : nullptr;
    if (!movie)
        return false;
    // An index from content never reaches outside the table.
    if (index < kX || index > kYMouse) {
        out = ScriptAtom();
        return false;
    }
    const int version = movie->swfVersion;
    const ScriptThread* const timeline = static_cast<const ScriptThread*>(node->timeline.value());
    const int32_t frames = timeline ? timeline->numFrames : 1;
    ScriptAtom value;
    switch (index) {
    case kCurrentFrame:
        value.setInt((timeline ? timeline->curFrame : 0) + 1, *this);
        break;
    case kTotalFrames:
        value.setInt(frames, *this);
        break;
    case kVisible:
        value.setBoolean(getDisplayProperty(node, index) != 0);
        break;
    case kTarget: {
        VelloString path;
        getNodeTargetPath(path, node, '/', false);
        value.setCString(*this, path.c_str(), version);
        break;
    }
    case kFramesLoaded:
        value.setInt(node->isMovieRoot() && movie->framesLoaded >= 0 ? std::min(frames, movie->framesLoaded) : frames, *this);
        break;
    case kName:
        if (node->name.tag() == ScriptAtom::kName)
            value.setWord(node->name.word());
        else
            value.setWord(m_scriptNames.names().m_emptyStringAtom.word());
        break;
    case kDropTarget:
        value.setCString(*this, node->dropTargetPath() ? node->dropTargetPath() : "", version);
        break;
    case kUrl:
        value.setCString(*this, clipUrl(*this, movie).c_str(), version);
        break;
    case kHighQuality:
        value.setInt(m_stage.m_quality == 2 ? (m_stage.m_bestQuality ? 2 : 1) : 0, *this);
        break;
    case kFocusRect: {
        const bool flag = scriptGlobals().scriptServices().focusRect;
        if (version < 6)
            value.setInt(flag ? 1 : 0, *this);
        else if (!node->parent.value() || node->isMovieRoot())
            value.setBoolean(flag);
        else if (node->focusRect() < 0)
            value.setNull();
        else
            value.setBoolean(node->focusRect() != 0);
        break;
    }
    case kSoundBufTime:
        value.setInt(m_sound.m_soundBufferTime, *this);
        break;
    case kQuality:
        value.setCString(*this, checks().qualityName() ? checks().qualityName() : "", version);
        break;
    default:
        value.setNumber(*this, getDisplayProperty(node, index));
        break;
    }
    // A clip being unloaded has no frames or drop target to speak of.
    if (clip->unloadState() >= 2 && (index == kCurrentFrame || index == kTotalFrames || index == kFramesLoaded || index == kDropTarget))
        value.setUndefined();
    out = value;
    return true;
}

namespace {

// The member `name` of the node's older-engine object, read while the node's movie (when
// it has one) is the active one, so that the name compares by that movie's case rule.
void readNodeMember(CorePlayer& player, SObject* node, ScriptObject* object, const char* name, ScriptAtom& out)
{
    ScriptPlayer* const movie = movieOf(node);
    ScriptPlayer* const active = player.security().m_activeScriptPlayer;
    if (movie)
        player.security().m_activeScriptPlayer = movie;
    ScriptAtom key;
    player.scriptNames().makeName(key, name);
    ScriptAtom value;
    if (player.scriptLookup().getMember(object, key, value, 0, nullptr))
        out = value;
    value.release();
    player.security().m_activeScriptPlayer = active;
}

// The older-engine object bound to a node; null for a display object of the newer
// engine, whose members are not the older engine's to read.
ScriptObject* olderEngineObjectOf(SObject* node)
{
    return node && !hasDisplayObject(node) ? node->getScriptObject() : nullptr;
}

} // namespace

bool CorePlayer::nodeBooleanProperty(SObject* node, const char* name, bool fallback)
{
    ScriptObject* const object = olderEngineObjectOf(node);
    if (!object)
        return fallback;
    ScriptAtom value;
    readNodeMember(*this, node, object, name, value);
    const bool result = value.isUndefined() ? fallback : scriptConversions().toBoolean(value);
    value.release();
    return result;
}

void CorePlayer::nodeProperty(SObject* node, const char* name, ScriptAtom& out)
{
    out.release();
    ScriptObject* const object = olderEngineObjectOf(node);
    ScriptPlayer* const movie = object ? movieOf(node) : nullptr;
    if (!movie || !name)
        return;
    // The movie's security context is in force for the read as well.
    StrictModeManager scope(*this, movie->securityContext);
    readNodeMember(*this, node, object, name, out);
}

} // namespace vello

namespace vello {

namespace {

// The matrix from `node`'s coordinates to the top of its tree: the node's own first,
// then each ancestor's; the stage transform of its display list last when asked.
MATRIX treeMatrix(SObject* node, bool withStage)
{
    MATRIX running;
    render::matrixIdentity(&running, render::MatrixForm::kFloat);
    for (SObject* level = node; level; level = level->parent.value()) {
        MATRIX own = level->matrix;
        MATRIX below = running;
        render::matrixConcatFloat(below, own, &running, false);
    }
    DisplayList* list = node ? node->getDisplayList() : nullptr;
    if (withStage && list) {
        MATRIX stage;
        list->stageTransform(&stage);
        MATRIX below = running;
        render::matrixConcatFloat(below, stage, &running, false);
    }
    return running;
}

} // namespace

void CorePlayer::localToGlobal(SObject* node, render::SPOINT* point, bool withStage)
{
    if (!node || !point)
        return;
    const MATRIX m = treeMatrix(node, withStage);
    render::matrixTransformPoint(m, *point, point);
}

void CorePlayer::globalToLocal(SObject* node, render::SPOINT* point, bool withStage)
{
    if (!node || !point)
        return;
    // In or under a plane placed in 3-D: the stage point meets that plane first, and the
    // matrices below it lead from there to the node.
    MATRIX below;
    render::matrixIdentity(&below, render::MatrixForm::kFloat);
    for (SObject* level = node; level; level = level->parent.value()) {
        if (!level->has3DMatrix()) {
            const MATRIX running = below;
            render::matrixConcatFloat(running, level->matrix, &below, false);
            continue;
        }
        render::SPOINT onStage = *point;
        DisplayList* const list = node->getDisplayList();
        MATRIX stage, fromStage;
        if (withStage && list) {
            list->stageTransform(&stage);
            if (render::matrixInvert(stage, &fromStage, render::MatrixForm::kFloat))
                render::matrixTransformPoint(fromStage, onStage, &onStage);
        }
        render::SPOINT onPlane;
        MATRIX inverse;
        if (level->stageToPlane(onStage, &onPlane) && render::matrixInvert(below, &inverse, render::MatrixForm::kFloat))
            render::matrixTransformPoint(inverse, onPlane, point);
        return;
    }
    MATRIX inverse;
    if (render::matrixInvert(treeMatrix(node, withStage), &inverse, render::MatrixForm::kFloat))
        render::matrixTransformPoint(inverse, *point, point);
}

} // namespace vello
