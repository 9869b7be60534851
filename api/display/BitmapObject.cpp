#include "api/display/BitmapObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display/BitmapDataObject.h"
#include "player/bitmaps/BitmapUse.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/Script3Host.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/VTable.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"

namespace ovrik {

namespace {

constexpr int32_t kTwipsPerPixel = 20;
// The character record of a script-made Bitmap is its node's: the node frees it, and
// the record its use.
constexpr uint8_t kOwnedByNode = 0x01;

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->toplevel());
}

// The node's change mark of its content.
constexpr uint32_t kContentChanged = 1;

vello::BitmapUse* newUseRecord()
{
    auto* use = static_cast<vello::BitmapUse*>(Gelmo::systemAlloc(sizeof(vello::BitmapUse), Gelmo::AllocFlags::Zero));
    new (use) vello::BitmapUse;
    return use;
}

void setBounds(vello::SCharacter* character, const vello::SBitmapCore* store)
{
    const render::SRECT twips{0, store->bitmapDataWidth() * kTwipsPerPixel, 0,
                              store->bitmapDataHeight() * kTwipsPerPixel};
    character->bounds = twips;
    character->edgeBounds = twips;
}

// The store a bitmapData value shows: its own, or a new empty one nobody holds yet.
vello::SBitmapCore* storeToShow(const ScriptObject* owner, BitmapDataObject* value)
{
    if (value && value->bitmap())
        return value->bitmap();
    vello::SBitmapCore* const empty = vello::createBitmapCore();
    empty->initEmpty(getCorePlayerOfObject(owner));
    return empty;
}

struct SnappingName {
    const char* text;
    int32_t mode;
};
constexpr SnappingName kSnappingNames[] = {
    {"never", vello::BitmapUse::kSnapNever},
    {"always", vello::BitmapUse::kSnapAlways},
    {"auto", vello::BitmapUse::kSnapAuto},
};

} // namespace

BitmapClass::BitmapClass(VTable* cvtable)
    : DisplayObjectClassBase(cvtable)
{
    newPlainObject();
}

BitmapObject::~BitmapObject()
{
    Gelmo::GC::clearRC(&m_bitmapData);
}

vello::BitmapUse* BitmapObject::bitmapUse() const
{
    const vello::SObject* const own = node();
    if (!own || !own->character || own->characterType != int32_t(vello::CharacterType::ScriptBitmap))
        return nullptr;
    return own->character->area.scriptBitmap.use;
}

vello::BitmapUse* BitmapObject::adoptPlacedBitmap()
{
    vello::SCharacter* const record = node()->character;
    // A placed image's record names the definition it shows.
    auto* definition = reinterpret_cast<vello::SCharacter*>(const_cast<uint8_t*>(record->data));
    if (!definition || definition->type != vello::CharacterType::Bitmap)
        return nullptr;
    vello::SBitmapCore* const store = vello::createBitmapCore();
    store->initForBitmapData(getCorePlayerOfObject(this), definition);
    vello::BitmapUse* const use = newUseRecord();
    use->init(store, node(), definition);
    // The use holds the store from now on, not its maker.
    store->releaseUser(nullptr);
    record->area.scriptBitmap.use = use;
    return use;
}

void BitmapObject::constructBitmap()
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    if (node()) {
        vello::BitmapUse* use = bitmapUse();
        if (!use && node()->characterType == int32_t(vello::CharacterType::ScriptBitmap))
            use = adoptPlacedBitmap();
        if (!use || !use->m_bitmap)
            return;
        ClassClosure* const linked = use->m_character ? toplevel->classOfCharacter(use->m_character) : nullptr;
        Traits* const bitmapData = toplevel->getPlayerClassTraits(playerglobal::cid::BitmapData);
        if (linked && linked->ivtable()->traits()->isSubtypeOf(bitmapData)) {
            set_bitmapData(static_cast<BitmapDataObject*>(toplevel->constructObject(linked, "ii", 1, 1)));
            return;
        }
        BitmapDataObject* const shown = BitmapDataClass::constructPlaceholder(toplevel);
        use->m_bitmap->addUser(nullptr);
        shown->setBitmap(use->m_bitmap);
        set_bitmapData(shown);
        return;
    }
    vello::SCharacter* const library = toplevel->findCharacterDefinition(vtable()->traits(), PlayerToplevel::kAnyKind);
    if (!library)
        return;
    if (library->type != vello::CharacterType::Bitmap)
        toplevel->throwTypeError(errors::kBitmapClassNotDefineBits);
    BitmapDataObject* const shown = BitmapDataClass::constructPlaceholder(toplevel);
    vello::SBitmapCore* const store = vello::createBitmapCore();
    store->initForBitmapData(getCorePlayerOfObject(this), library);
    if (!store->hasContent()) {
        vello::destroyBitmapCore(store);
        ErrorClass::throwError(toplevel->errorClass(), errors::kOutOfMemory);
    }
    shown->setBitmap(store);
    set_bitmapData(shown);
}

void BitmapObject::ctor(BitmapDataObject* bitmapData, String* pixelSnapping, bool smoothing)
{
    if (bitmapData || !m_bitmapData)
        set_bitmapData(bitmapData);
    set_pixelSnapping(pixelSnapping);
    set_smoothing(smoothing);
}

void BitmapObject::createDisplayNode(vello::SBitmapCore* store)
{
    auto* playerCore = static_cast<PlayerAvmCore*>(core());
    vello::ScriptPlayer* const movie = toplevelOf(this)->getCurrentScriptPlayer();
    vello::SCharacter* const record = vello::allocCharacter(vello::BitmapUse::kCharacterId, movie);
    record->type = vello::CharacterType::ScriptBitmap;
    record->flags |= kOwnedByNode;
    setBounds(record, store);
    vello::SObject* const made = playerCore->createSObjectForDisplayObject(this, record, nullptr, nullptr);
    if (!made) {
        vello::destroyCharacter(record);
        if (store->m_userCount == 0)
            vello::destroyBitmapCore(store);
        return;
    }
    vello::BitmapUse* const use = newUseRecord();
    use->init(store, made, nullptr);
    record->area.scriptBitmap.use = use;
    bindNode(made);
}

void BitmapObject::set_bitmapData(BitmapDataObject* value)
{
    // One whose constructor never ran has no pixels to show: it counts as null.
    if (value && !value->bitmap())
        value = nullptr;
    Gelmo::GC::writeBarrierRCInfer(&m_bitmapData, value);
    vello::SBitmapCore* const store = storeToShow(this, value);
    vello::BitmapUse* const use = bitmapUse();
    if (!use) {
        createDisplayNode(store);
        return;
    }
    vello::SObject* const own = node();
    own->setModified(kContentChanged);
    own->invalidateTree();
    setBounds(own->character, store);
    use->release();
    use->init(store, own, nullptr);
}

String* BitmapObject::get_pixelSnapping()
{
    const vello::BitmapUse* const use = bitmapUse();
    if (!use)
        return nullptr;
    for (const SnappingName& name : kSnappingNames) {
        if (name.mode == use->m_pixelSnapping)
            return core()->internConstantString(name.text);
    }
    return core()->internConstantString("auto");
}

void BitmapObject::set_pixelSnapping(String* value)
{
    toplevelOf(this)->checkNull(value, "pixelSnapping");
    vello::BitmapUse* const use = bitmapUse();
    if (!use)
        return;
    String* const interned = core()->internString(value);
    for (const SnappingName& name : kSnappingNames) {
        if (interned != core()->internConstantString(name.text))
            continue;
        if (name.mode != use->m_pixelSnapping) {
            use->m_pixelSnapping = name.mode;
            node()->setModified(kContentChanged);
        }
        return;
    }
    toplevel()->throwArgumentErrorWithName(errors::kInvalidEnumValue, "pixelSnapping");
}

bool BitmapObject::get_smoothing()
{
    const vello::BitmapUse* const use = bitmapUse();
    return use && use->m_smoothing;
}

void BitmapObject::set_smoothing(bool value)
{
    vello::BitmapUse* const use = bitmapUse();
    if (!use || use->m_smoothing == value)
        return;
    use->m_smoothing = value;
    node()->setModified(kContentChanged);
}

} // namespace ovrik
