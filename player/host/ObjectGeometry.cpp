// Between older-engine values and the display list: a point, a matrix or a rectangle read
// out of an object's conventional members, the values of a ColorTransform object, and
// the entry through which scripts write a clip's built-in property by its number, which
// answers the properties that are no numbers itself and hands the rest to the numbered
// writes (ClipProperties.cpp).
#include "player/host/CorePlayer.h"

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/display/ActionContext.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/script2/ColorTransformValues.h"
#include "net/http/security/SecurityContext.h"

#include <cmath>

namespace vello {

namespace {

constexpr int kPropertyTarget = 11;
constexpr int kPropertyName = 13;
constexpr int kPropertyDropTarget = 14;
constexpr int kPropertyUrl = 15;
constexpr int kPropertyFocusRect = 17;
constexpr int kPropertyQuality = 19;
constexpr int32_t kLevelRootKind = int32_t(CharacterType::Reserved98);
// The first SWF version whose clips keep a focus-rectangle setting of their own.
constexpr int32_t kFirstOwnFocusRectVersion = 6;

// An integer or a number as it stands; any other value through the conversion.
double numberOf(CorePlayer& player, const ScriptAtom& value, bool strictNaN)
{
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    if (value.tag() == ScriptAtom::kNumber)
        return value.numberValue();
    return player.scriptConversions().toNumber(value, strictNaN);
}

// Truncated toward zero; NaN is 0.
int32_t truncated(double value)
{
    return std::isnan(value) ? 0 : render::sat_cast<int32_t>(std::trunc(value));
}

// The member `name` of `object` as a number; false when the object has no such member.
bool readMember(CorePlayer& player, ScriptObject* object, const char* name, double& out)
{
    const ScriptProperty* const slot = object->findMemberByName(name);
    if (!slot)
        return false;
    out = numberOf(player, slot->m_value, false);
    return true;
}

ScriptObject* objectOf(const ScriptAtom& value)
{
    return value.tag() == ScriptAtom::kObject ? value.object() : nullptr;
}

} // namespace

bool CorePlayer::readPointObject(const ScriptAtom& value, render::SPOINT* out)
{
    ScriptObject* const object = objectOf(value);
    if (!out || !object)
        return false;
    double number = 0;
    if (!readMember(*this, object, "x", number))
        return false;
    out->x = truncated(number);
    if (!readMember(*this, object, "y", number))
        return false;
    out->y = truncated(number);
    return true;
}

bool CorePlayer::readMatrixObject(const ScriptAtom& value, MATRIX* out)
{
    ScriptObject* const object = objectOf(value);
    if (!out || !object)
        return false;
    render::matrixIdentity(out, useSwf8Features() ? render::MatrixForm::kFloat : render::MatrixForm::kFixed);
    using Setter = void (*)(MATRIX*, double);
    static constexpr struct {
        const char* name;
        Setter set;
    } kCoefficients[] = {
        {"a", render::matrixSetA},
        {"b", render::matrixSetB},
        {"c", render::matrixSetC},
        {"d", render::matrixSetD},
    };
    double number = 0;
    for (const auto& coefficient : kCoefficients) {
        if (!readMember(*this, object, coefficient.name, number))
            return false;
        coefficient.set(out, std::isnan(number) ? 0 : number);
    }
    // The translation is in pixels; the matrix keeps twips.
    if (!readMember(*this, object, "tx", number))
        return false;
    out->tx = truncated(number * 20.0);
    if (!readMember(*this, object, "ty", number))
        return false;
    out->ty = truncated(number * 20.0);
    return true;
}

bool CorePlayer::readRectObject(const ScriptAtom& value, render::SRECT* out)
{
    ScriptObject* const object = objectOf(value);
    if (!out || !object)
        return false;
    double number = 0;
    if (!readMember(*this, object, "x", number))
        return false;
    out->xmin = truncated(number);
    if (!readMember(*this, object, "y", number))
        return false;
    out->ymin = truncated(number);
    // The extent adds to the edge already truncated.
    if (!readMember(*this, object, "width", number))
        return false;
    out->xmax = truncated(number + out->xmin);
    if (!readMember(*this, object, "height", number))
        return false;
    out->ymax = truncated(number + out->ymin);
    return true;
}

bool CorePlayer::readColorTransformObject(const ScriptAtom& value, ColorTransformValues* out)
{
    ScriptObject* const object = objectOf(value);
    if (!out || !object || object->type() != kColorTransformObjectType)
        return false;
    const auto* const values = reinterpret_cast<const ColorTransformValues*>(object->nativeRecord()->m_nativeData);
    if (!values)
        return false;
    *out = *values;
    return true;
}

void CorePlayer::setClipPropertyFromScript(ScriptThread* timeline, int index, const ScriptAtom& value)
{
    if (!timeline)
        return;
    SObject* const node = static_cast<SObject*>(timeline->rootObject);
    // The player's own interface is written only by its own code.
    const ScriptObject* const own = node ? node->getScriptObject() : nullptr;
    const SecurityContext* const ownContext = own ? own->securityContext() : nullptr;
    const SecurityContext* const current = m_security.m_currentContext;
    if (ownContext && ownContext->isInPlayerUiDomain() && current && current != ownContext)
        return;
    if (!node)
        return;
    const ScriptPlayer* const movie = timeline->player;
    const int32_t version = movie ? (movie->swfVersion ? movie->swfVersion : movie->getSwfVersion()) : 0;
    switch (index) {
    case kPropertyTarget:
    case kPropertyDropTarget:
    case kPropertyUrl:
        return;
    case kPropertyName:
        renameClip(timeline, node, value);
        return;
    case kPropertyQuality: {
        char* const text = scriptConversions().toString(value);
        if (text)
            stageQuality().setQualityByName(text);
        freeCString(text);
        return;
    }
    case kPropertyFocusRect:
        if (version >= kFirstOwnFocusRectVersion && node->characterType != kLevelRootKind) {
            node->setFocusRect(value.isUndefined() || value.isNull() ? -1 : scriptConversions().toBoolean(value) ? 1 : 0);
            if (DisplayList* list = node->getDisplayList())
                list->updateFocusRect(nullptr);
            return;
        }
        break;
    default:
        break;
    }
    const double number = numberOf(*this, value, true);
    if (!std::isnan(number))
        setClipPropertyIfNumber(node, index, number);
}

void CorePlayer::renameClip(ScriptThread* timeline, SObject* node, const ScriptAtom& value)
{
    ScriptAtom name;
    if (value.tag() == ScriptAtom::kName)
        name.setWord(value.word());
    else
        scriptConversions().toName(name, value);
    // Code running with the clip as its target finds it again by the new name.
    for (ActionContext* context = scriptRun().actionContext(); context; context = context->previous) {
        if (context->targetThread.value() == timeline)
            context->targetThread = nullptr;
    }
    if (name.tag() != ScriptAtom::kName || !name.pointer())
        return;
    if (!(name == node->name))
        node->name.assignWithBarrier(gc(), node, name);
    // The subtree's variables and paths go with the old name, also when it stays.
    clearClipVariables(node);
    rebindTextFieldsInSubtree(node);
}

} // namespace vello
