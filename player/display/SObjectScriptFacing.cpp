// What scripts read of a node's drawing state: the node their events go to, the
// script-2 properties of buttons, caching, filters and blend modes and any member by
// name, whether the node lies in a Sprite in button mode, the text snapshot selections of
// static text, a point in a text's pixels, and the wrapper of an older-engine movie.
#include "player/display/SObject.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/Surface.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <memory>

namespace vello {

namespace {

// Script targets skip buttons and edit texts from this version on.
constexpr int kFirstSkippingTargetVersion = 6;
// A DefineButton2 flag: the button tracks as a menu.
constexpr uint8_t kTrackAsMenu = 0x01;
// The selection colour of a fresh record: opaque yellow.
constexpr uint32_t kDefaultSelectionColour = 0xFFFFFF00;

} // namespace

// Whether a node's bound object is a Sprite in button mode: a newer-engine object
// answers itself, another is asked of the player.
bool SObject::boundSpriteInButtonMode() const
{
    bool buttonMode = false;
    if (spriteButtonModeOf(this, &buttonMode))
        return buttonMode;
    ScriptObject* const object = getScriptObject();
    DisplayHost* const owner = object ? player() : nullptr;
    bool isSprite = false;
    buttonMode = owner && owner->isSpriteInButtonMode(object, &isSprite);
    return isSprite && buttonMode;
}

SObject* SObject::findScriptTarget()
{
    if (swfVersion() < kFirstSkippingTargetVersion)
        return this;
    for (SObject* node = this; node; node = node->parent.value()) {
        const int32_t type = node->characterType;
        if (node->getScriptObject() && type != int32_t(CharacterType::Button) && type != int32_t(CharacterType::EditText))
            return node;
    }
    return nullptr;
}

void SObject::getButtonTrackAsMenu(ScriptAtom& out)
{
    const bool byDefinition = characterType == int32_t(CharacterType::Button) && character
                              && (character->area.button.trackFlags & kTrackAsMenu);
    // A newer-engine object keeps the flag its setter stored; an older one's is its member.
    bool value = byDefinition;
    if (!interactiveFlagOf(this, InteractiveFlag::TrackAsMenu, byDefinition, &value))
        value = getBooleanProperty("trackAsMenu", byDefinition);
    out.setBoolean(value);
}

void SObject::getCacheAsBitmapForScript(ScriptAtom& out) const
{
    const coreplayer::Surface* const cache = attr().cacheSurface;
    out.setBoolean(cache && (cache->settings.flags & (coreplayer::Surface::kCacheAsBitmap | coreplayer::Surface::kFiltersPresent)));
}

void SObject::getFiltersForScript(ScriptAtom& out)
{
    // Until filter objects exist no surface hands out filters: the array is empty.
    if (DisplayHost* owner = player())
        out.setNewArray(*owner);
}

void SObject::getBlendModeForScript(ScriptAtom& out)
{
    const char* const name = blendModeName(attr().blendMode);
    DisplayHost* const owner = player();
    if (name && owner)
        out.setCString(*owner, name, owner->version().currentSwfVersion());
}

void SObject::getScriptPropertyByName(ScriptAtom& out, const char* name)
{
    out.release();
    if (DisplayHost* owner = player(); owner && name)
        owner->nodeProperty(this, name, out);
}

bool SObject::isInButtonModeSprite() const
{
    const DisplayList* const list = getDisplayList();
    const SObject* const top = list ? list->root.value() : nullptr;
    for (const SObject* node = this; node && node != top; node = node->parent.value()) {
        if (node->flags & kNodeLockRoot)
            break;
        if (node->boundSpriteInButtonMode())
            return true;
    }
    return false;
}

// --- Text snapshot selections ---

bool SObject::ensureTextSelection(int32_t count)
{
    if (characterType != int32_t(CharacterType::Text) || count < 0)
        return false;
    const TextSelection* const existing = attr().textSelection;
    if (existing && existing->count == count)
        return true;
    const uint32_t colour = existing ? existing->colour : kDefaultSelectionColour;
    freeTextSelection();
    auto selection = std::make_unique<TextSelection>();
    selection->colour = colour;
    selection->count = count;
    selection->selected = static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(std::max(count, 1)), Gelmo::AllocFlags::Zero));
    if (!selection->selected)
        return false;
    // The attribute record owns the record from here; its bytes go with freeTextSelection.
    setTextSelection(selection.release());
    return true;
}

void SObject::markSelectionChanged()
{
    if (DisplayList* list = getDisplayList())
        list->markChanged();
    flags |= kNodeChanged;
    invalidateTree();
}

void SObject::setTextSelectionRange(int32_t count, int32_t first, int32_t last, bool value)
{
    if (!ensureTextSelection(count))
        return;
    TextSelection* const selection = attr().textSelection;
    first = std::max(first, 0);
    last = std::min(last, selection->count - 1);
    const uint8_t byte = value ? 1 : 0;
    bool changed = false;
    for (int32_t i = first; i <= last; ++i) {
        if (selection->selected[i] != byte) {
            selection->selected[i] = byte;
            changed = true;
        }
    }
    if (!changed)
        return;
    selection->selectedCount = int32_t(std::count(selection->selected, selection->selected + selection->count, uint8_t(1)));
    markSelectionChanged();
}

void SObject::setTextSelectionColour(int32_t count, uint32_t colour)
{
    if (!ensureTextSelection(count))
        return;
    attr().textSelection->colour = colour;
    markSelectionChanged();
}

void SObject::freeTextSelection()
{
    TextSelection* const selection = attr().textSelection;
    if (!selection)
        return;
    if (selection->selectedCount > 0) {
        flags |= kNodeChanged;
        invalidateTree();
    }
    Gelmo::systemFree(selection->selected);
    setTextSelection(nullptr);
}

bool SObject::textRangeValid(int32_t start, int32_t end) const
{
    const TextSelection* const selection = attr().textSelection;
    if (!selection)
        return false;
    const auto count = uint32_t(selection->count);
    return uint32_t(start) < count && uint32_t(end) < count && uint32_t(start) <= uint32_t(end);
}

bool SObject::textRangeSelected(int32_t start, int32_t end) const
{
    if (characterType != int32_t(CharacterType::Text) || !textRangeValid(start, end))
        return false;
    const uint8_t* const selected = attr().textSelection->selected;
    return std::any_of(selected + start, selected + end + 1, [](uint8_t byte) { return byte != 0; });
}

SObject* SObject::findChildByName(DisplayHost* player, SObject* container, const char* name)
{
    if (!player || !container || !name)
        return nullptr;
    ScriptAtom key;
    player->scriptNames().makeName(key, name);
    for (SObject* child = container->firstChild.value(); child; child = child->nextSibling.value()) {
        if (child->name == key)
            return child;
    }
    return nullptr;
}

// --- Text pixels and the older-engine wrapper ---

void SObject::pointToTextPixels(render::SPOINT* point)
{
    if (!point)
        return;
    const int32_t factor = std::max(samplingFactor(), 1);
    for (SObject* node = this; node; node = node->parent.value()) {
        const coreplayer::Surface* const cache = node->attr().cacheSurface;
        if (cache && cache->transform3D) {
            // A plane in 3-D: the stage point maps into it, then to its scrolled pixels.
            DisplayHost* const owner = player();
            const render::SPOINT local = owner ? owner->displayObjectSeams()->globalToLocal3D(node, *point) : *point;
            point->x = int32_t((int64_t(local.x) + cache->settings.scrollX) / 20);
            point->y = int32_t((int64_t(local.y) + cache->settings.scrollY) / 20);
            return;
        }
        // A scrolling cache surface shows its content moved by its scroll offset (device
        // units).
        if (cache && node->wantsCacheSurface() && cache->active && (cache->settings.flags & coreplayer::Surface::kScrollRect)) {
            point->x -= render::sat_cast<int32_t>(double(cache->scrollMatrix.tx) / factor);
            point->y -= render::sat_cast<int32_t>(double(cache->scrollMatrix.ty) / factor);
        }
    }
}

Gelmo::RCObject* SObject::wrapAvm1Movie()
{
    DisplayHost* const owner = player();
    Gelmo::RCObject* const wrapper = owner ? owner->wrapAvm1Movie(this) : nullptr;
    if (!wrapper)
        return nullptr;
    // The wrapper lives while scripts hold it; the root only refers to it.
    setScriptObject(nullptr);
    flags |= kNodeWeakScriptObject;
    Gelmo::GC::writeBarrier(gc(), this, &scriptObject, static_cast<void*>(gc()->weakRefFor(wrapper)));
    return wrapper;
}

} // namespace vello
