// The button (id 105) and selection (id 600) natives of the native table.
#include "avm1/builtins/ButtonSelectionNatives.h"

#include "avm1/builtins/EngineUtilities.h"
#include "avm1/builtins/GeometryValues.h"

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/core/VelloString.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/PointerState.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptLookup.h"
#include "player/script2/ScriptPaths.h"
#include "player/textfields/RichEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vello {

namespace {

constexpr uint32_t kButtonFamily = 105;
constexpr uint32_t kSelectionFamily = 600;

enum ButtonMethod : uint32_t {
    kButtonConstruct = 0,
    kGetTabIndex = 1,
    kSetTabIndex = 2,
    kGetDepth = 3,
    kGetScale9Grid = 4,
    kSetScale9Grid = 5,
    kGetFilters = 6,
    kSetFilters = 7,
    kGetCacheAsBitmap = 8,
    kSetCacheAsBitmap = 9,
    kGetBlendMode = 10,
    kSetBlendMode = 11,
};

enum SelectionMethod : uint32_t {
    kSelectionBegin = 0,
    kSelectionEnd = 1,
    kCaretIndex = 2,
    kFocusPath = 3,
    kMoveFocus = 4,
    kSetSelection = 5,
};

constexpr char kButtonProperties[] = "tabIndex\0";
constexpr int32_t kScriptDepthOffset = 16384;
constexpr int kFirstGridVersion = 8;
constexpr int kFirstRecompositeVersion = 9;
constexpr int kFirstObjectFocusVersion = 6;
constexpr int32_t kTwipsPerPixel = 20;

// ---- Buttons.

void buttonProperty(Script2Host& player, ScriptObject* self, uintptr_t selector)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    if (!call || !self)
        return;
    NativeCallInfo own = *call;
    own.m_this = ScriptAtom::fromWord(uintptr_t(self) | ScriptAtom::kObject);
    own.m_index = uint32_t(selector);
    own.m_construct = 0;
    own.m_result = ScriptAtom();
    buttonNatives(&own);
    call->m_result = own.m_result;
}

// The node is marked changed, its surface drawn again, and from SWF 9 taken under script
// control.
void markChanged(SObject* node, coreplayer::Surface* surface)
{
    if (surface)
        surface->invalidateWhole();
    node->setModified(kNodeChanged);
    if (node->swfVersion() >= kFirstRecompositeVersion)
        node->flags |= kNodeScriptTransform;
}

coreplayer::Surface* surfaceOf(CorePlayer& player, SObject* node)
{
    player.render().m_hasCachedSurfaces = true;
    player.render().m_scriptBitmaps = 1;
    return DisplayList::ensureCacheSurface(&player, node);
}

void setTabIndex(NativeCallInfo* call, CorePlayer& player, SObject* node)
{
    if (call->m_argc < 1)
        return;
    const ScriptAtom value = call->m_argv[0].unboxed();
    if (value.isNull() || value.isUndefined()) {
        node->clearTabIndex();
        return;
    }
    node->setTabIndex(render::sat_cast<int32_t>(std::trunc(numberArgument(player, value))));
}

void getScale9Grid(NativeCallInfo* call, SObject* node)
{
    const render::SRECT& grid = node->attr().scale9Grid;
    if (node->swfVersion() < kFirstGridVersion || grid.xmin == render::kRectEmpty)
        return;
    makeScriptRectangle(call, grid.xmin / kTwipsPerPixel, grid.ymin / kTwipsPerPixel,
                        (grid.xmax - grid.xmin) / kTwipsPerPixel, (grid.ymax - grid.ymin) / kTwipsPerPixel);
}

void getFilters(NativeCallInfo* call, CorePlayer& player, SObject* node)
{
    const coreplayer::Surface* const surface = node->attr().cacheSurface;
    if (!surface || surface->filters.isEmpty()) {
        call->m_result.assignNewArray(player);
        return;
    }
    // Each new filter object's reference is held until the array holds its own.
    std::vector<ScriptAtom> made;
    surface->filters.toScriptArray(call->m_result, player, [call, &made](const char* className) -> ScriptObject* {
        NativeCallInfo maker;
        maker.m_player = call->m_player;
        maker.m_thread = call->m_thread;
        constructScriptClass(&maker, className, nullptr, 0);
        made.push_back(maker.m_result);
        return made.back().kind() == ScriptAtom::kObject ? made.back().object() : nullptr;
    });
    for (ScriptAtom& object : made)
        object.release();
}

void setFilters(NativeCallInfo* call, CorePlayer& player, SObject* node)
{
    if (call->m_argc < 1)
        return;
    coreplayer::Surface* const surface = surfaceOf(player, node);
    if (!surface)
        return;
    surface->filters.fromScriptArray(call->m_argv[0].unboxed());
    if (surface->filters.isEmpty())
        surface->settings.flags &= ~coreplayer::Surface::kFiltersPresent;
    else
        surface->settings.flags |= coreplayer::Surface::kFiltersPresent;
    surface->stateFlags |= coreplayer::Surface::kStateFiltersChanged;
    markChanged(node, surface);
}

void setCacheAsBitmap(NativeCallInfo* call, CorePlayer& player, SObject* node)
{
    if (call->m_argc < 1)
        return;
    coreplayer::Surface* const surface = surfaceOf(player, node);
    if (!surface)
        return;
    const uint32_t before = surface->settings.flags;
    if (player.scriptConversions().toBoolean(call->m_argv[0]))
        surface->settings.flags |= coreplayer::Surface::kCacheAsBitmap;
    else
        surface->settings.flags &= ~coreplayer::Surface::kCacheAsBitmap;
    if (surface->settings.flags != before)
        markChanged(node, surface);
}

void getBlendMode(NativeCallInfo* call, CorePlayer& player, SObject* node)
{
    const int32_t mode = node->attr().blendMode;
    const char* const name = mode >= 1 && mode <= kBlendModeNameCount ? blendModeName(mode) : nullptr;
    if (name)
        call->m_result.setCString(player, name, player.version().currentSwfVersion());
}

void setBlendMode(NativeCallInfo* call, CorePlayer& player, SObject* node)
{
    if (call->m_argc < 1)
        return;
    uint8_t mode = 0;
    if (!parseBlendMode(player, call->m_argv[0], &mode))
        return;
    if (mode != node->attr().blendMode) {
        node->setBlendMode(mode);
        node->setModified(kNodeChanged);
    }
    if (node->swfVersion() >= kFirstRecompositeVersion)
        node->flags |= kNodeScriptTransform;
}

// ---- Selection and focus.

// The display list a call acts on: the calling timeline's, else the root movie's.
DisplayList* listOf(NativeCallInfo* call, CorePlayer& player)
{
    SObject* const node = call->m_thread ? timelineNode(call->m_thread) : nullptr;
    DisplayList* const list = node ? node->getDisplayList() : nullptr;
    return list ? list : player.mainDisplayList();
}

RichEdit* fieldOf(SObject* node)
{
    return node ? dynamic_cast<RichEdit*>(node->attr().textEditor.value()) : nullptr;
}

// The text field holding the focus, or null.
SObject* focusedField(NativeCallInfo* call, CorePlayer& player)
{
    DisplayList* const list = listOf(call, player);
    SObject* const node = list ? list->textFocusNode() : nullptr;
    return fieldOf(node) ? node : nullptr;
}

void giveText(NativeCallInfo* call, CorePlayer& player, const std::string& text, int version)
{
    call->m_result.setCString(player, text.c_str(), version);
}

// The clip that holds the field's variable: the timeline its path names from the field's
// parent clip, else that clip itself; the variable's own name goes to `name`.
SObject* variableClip(CorePlayer& player, SObject* field, const char* variable, std::string* name)
{
    const std::string text = variable;
    const size_t cut = text.find_last_of(":.");
    SObject* base = field->parent.value();
    while (base && !base->timeline.value())
        base = base->parent.value();
    if (cut == std::string::npos) {
        *name = text;
        return base;
    }
    *name = text.substr(cut + 1);
    ScriptThread* const holder = player.scriptPaths().findTargetThread(base, text.substr(0, cut).c_str(), nullptr);
    return holder ? timelineNode(holder) : nullptr;
}

void focusPath(NativeCallInfo* call, CorePlayer& player)
{
    call->m_result.setNull();
    SObject* const calling = call->m_thread ? timelineNode(call->m_thread) : nullptr;
    DisplayList* const list = calling ? calling->getDisplayList() : nullptr;
    if (!list)
        return;
    VelloString path;
    if (SObject* const field = list->textFocusNode()) {
        const RichEdit* const edit = fieldOf(field);
        const char* const variable = edit ? edit->variableName() : nullptr;
        const bool bound = variable && *variable;
        const int version = field->swfVersion();
        // A field with an instance name is named by its own path from SWF 6.
        if (field->getScriptObject() && field->name.isNonEmptyName() && version >= kFirstObjectFocusVersion) {
            if (player.getNodeTargetPath(path, field, '.', false))
                giveText(call, player, path.c_str(), version);
            return;
        }
        if (!bound)
            return;
        std::string name;
        SObject* const holder = variableClip(player, field, variable, &name);
        if (holder && player.getNodeTargetPath(path, holder, '.', false))
            giveText(call, player, std::string(path.c_str()) + "." + name, version);
        return;
    }
    SObject* node = list->primaryButton.node ? static_cast<SObject*>(list->primaryButton.node->get()) : nullptr;
    if (!node || list->focusRect.xmin == render::kRectEmpty)
        return;
    for (; node; node = node->parent.value()) {
        if (!node->character)
            return;
        if (node->character->type == CharacterType::Sprite || node->character->type == CharacterType::Reserved97)
            break;
    }
    if (node && player.getNodeTargetPath(path, node, '.', false))
        giveText(call, player, path.c_str(), node->swfVersion());
}

bool isType(const SObject* node, CharacterType type)
{
    return node->character && node->character->type == type;
}

// The node of `node`'s subtree that takes the focus a script gives it, or null.
SObject* focusTaker(CorePlayer& player, SObject* node)
{
    if (isType(node, CharacterType::EditText))
        return node;
    if (node->swfVersion() < kFirstObjectFocusVersion)
        return firstButtonIn(node);
    if (isType(node, CharacterType::Button))
        return node;
    if (!isType(node, CharacterType::Sprite) && !isType(node, CharacterType::Reserved97))
        return nullptr;
    if (node->actsAsButton())
        return node;
    ScriptObject* const object = node->olderScriptObject();
    ScriptAtom key;
    player.scriptNames().makeName(key, "focusEnabled");
    ScriptAtom enabled;
    const bool focusEnabled = object && player.scriptLookup().getMember(object, key, enabled, 0, nullptr)
        && player.scriptConversions().toBoolean(enabled);
    return focusEnabled ? node : nullptr;
}

// The node a focus target's text names: a clip, button or field by its path from the
// calling timeline, else a field bound to the variable of that name.
SObject* namedNode(NativeCallInfo* call, CorePlayer& player, const char* text, bool* named)
{
    SObject* const calling = call->m_thread ? timelineNode(call->m_thread) : nullptr;
    ScriptObject* const base = calling ? player.clipObjectOf(calling) : nullptr;
    ScriptObject* const found = player.scriptPaths().resolveTargetPath(base, text, 0, player.security().currentContext());
    *named = found && found->getDisplayObject();
    if (*named)
        return found->getDisplayObject();
    char* const path = player.normalizeTargetPath(base, text);
    RichEdit* const field = path ? player.findEditTextByVariable(path) : nullptr;
    freeCString(path);
    return field ? field->m_displayNode.value() : nullptr;
}

void moveFocus(NativeCallInfo* call, CorePlayer& player)
{
    call->m_result.setBoolean(false);
    DisplayList* const list = listOf(call, player);
    if (call->m_argc != 1 || !list)
        return;
    const ScriptAtom target = call->m_argv[0].unboxed();
    if (target.isNull() || target.isUndefined()) {
        list->assignFocus(nullptr, DisplayList::kFocusByScript, true, nullptr);
        call->m_result.setBoolean(true);
        return;
    }
    const OwnedCString text(player.scriptConversions().toString(target));
    if (!text)
        return;
    bool named = false;
    SObject* const node = namedNode(call, player, text.get(), &named);
    SObject* const taker = !node ? nullptr : named ? focusTaker(player, node) : (fieldOf(node) ? node : nullptr);
    if (!taker)
        return;
    list->assignFocus(taker, DisplayList::kFocusByScript, true, nullptr);
    const bool moved = list->textFocusNode() == taker || list->scriptFocusNode() == taker;
    call->m_result.setBoolean(moved);
    PointerState& pointer = player.pointer();
    if (moved && (pointer.m_keyFocusFlags & PointerState::kKeyDispatching))
        pointer.m_keyFocusFlags |= PointerState::kFocusMovedByScript;
}

int32_t integerOf(CorePlayer& player, const ScriptAtom& value)
{
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    return int32_t(CorePlayer::toUint32(player.scriptConversions().toNumber(value)));
}

} // namespace

void buttonNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    ScriptObject* const object = player.scriptConversions().toObject(call->m_this);
    if (!object)
        return;
    if (call->m_index == kButtonConstruct) {
        if (!call->m_construct)
            return;
        object->setType(kButtonObjectType);
        object->addNativeProperties(kButtonProperties, &buttonProperty, kGetTabIndex);
        return;
    }
    SObject* const node = object->type() == kButtonObjectType ? object->getDisplayObject() : nullptr;
    if (!node)
        return;
    switch (call->m_index) {
    case kGetTabIndex:
        if (node->attr().tabIndex != -1)
            call->m_result.setInt(node->attr().tabIndex, player);
        break;
    case kSetTabIndex:
        setTabIndex(call, player, node);
        break;
    case kGetDepth:
        call->m_result.setInt(node->depth - kScriptDepthOffset, player);
        break;
    case kGetScale9Grid:
        getScale9Grid(call, node);
        break;
    case kSetScale9Grid:
        if (node->swfVersion() >= kFirstGridVersion)
            setScale9Grid(node, call);
        break;
    case kGetFilters:
        getFilters(call, player, node);
        break;
    case kSetFilters:
        setFilters(call, player, node);
        break;
    case kGetCacheAsBitmap:
        node->getCacheAsBitmapForScript(call->m_result);
        break;
    case kSetCacheAsBitmap:
        setCacheAsBitmap(call, player, node);
        break;
    case kGetBlendMode:
        getBlendMode(call, player, node);
        break;
    case kSetBlendMode:
        setBlendMode(call, player, node);
        break;
    default:
        break;
    }
}

void selectionNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    switch (call->m_index) {
    case kSelectionBegin:
    case kSelectionEnd:
    case kCaretIndex: {
        const RichEdit* const field = fieldOf(focusedField(call, player));
        int32_t value = -1;
        if (field && call->m_index == kSelectionBegin)
            value = std::min(field->m_selectionStart, field->m_selectionEnd);
        else if (field && call->m_index == kSelectionEnd)
            value = std::max(field->m_selectionStart, field->m_selectionEnd);
        else if (field)
            value = field->m_selectionEnd;
        call->m_result.setInt(value, player);
        break;
    }
    case kFocusPath:
        focusPath(call, player);
        break;
    case kMoveFocus:
        moveFocus(call, player);
        break;
    case kSetSelection: {
        RichEdit* const field = fieldOf(focusedField(call, player));
        if (!field || call->m_argc != 2)
            return;
        const int32_t begin = integerOf(player, call->m_argv[0]);
        const int32_t end = integerOf(player, call->m_argv[1]);
        field->setSelection(begin, end, true, false, false, false);
        break;
    }
    default:
        break;
    }
}

void installButtonSelectionNatives()
{
    NativeDispatchTable::install(kButtonFamily, &buttonNatives);
    NativeDispatchTable::install(kSelectionFamily, &selectionNatives);
}

} // namespace vello
