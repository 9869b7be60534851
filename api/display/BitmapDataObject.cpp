#include "api/display/BitmapDataObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display/BitmapObject.h"
#include "api/display/GeometryObject.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/Script3Host.h"

#include "render/software/Canvas.h"
#include "render/software/PixelSpans.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/VTable.h"

#include <utility>

namespace ovrik {

namespace {

constexpr uint32_t kOpaqueAlpha = 0xff000000u;

vello::BitmapHost* bitmapHostOf(const ScriptObject* object)
{
    return getCorePlayerOfObject(object);
}

// A script colour as a transparent store keeps it: premultiplied by its own alpha.
uint32_t premultiplied(uint32_t color)
{
    return render::scaleArgb(color | kOpaqueAlpha, color >> 24);
}

// A script colour as `store`'s canvas keeps it.
uint32_t storedWord(const vello::SBitmapCore* store, uint32_t color)
{
    return store->isTransparent() ? premultiplied(color) : color | kOpaqueAlpha;
}

// A stored word as scripts see it.
uint32_t scriptWord(const vello::SBitmapCore* store, uint32_t word)
{
    return store->isTransparent() ? render::unpremultiplyArgb(word) : word;
}

// The one-holder charge a store made for a BitmapData starts with.
void chargeAndHold(vello::SBitmapCore* store)
{
    store->m_chargeMemory = true;
    store->updateMemoryCharge();
}

// `rect` clipped to the store's bitmap.
render::SRECT clippedToBitmap(const render::SRECT& rect, const vello::SBitmapCore* store)
{
    render::SRECT clipped;
    render::rectIntersect(rect, render::SRECT{0, store->bitmapDataWidth(), 0, store->bitmapDataHeight()}, &clipped);
    return clipped;
}

int32_t rectWidth(const render::SRECT& rect)
{
    return render::rectIsEmpty(rect) ? 0 : rect.xmax - rect.xmin;
}

int32_t rectHeight(const render::SRECT& rect)
{
    return render::rectIsEmpty(rect) ? 0 : rect.ymax - rect.ymin;
}

} // namespace

// ---- The class ----

BitmapDataClass::BitmapDataClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    newPlainObject();
}

BitmapDataObject* BitmapDataClass::createWithBitmap(vello::SBitmapCore* store)
{
    auto* made = static_cast<BitmapDataObject*>(createInstance(ivtable(), prototypePtr()));
    store->addUser(nullptr);
    made->setBitmap(store);
    return made;
}

BitmapDataObject* BitmapDataClass::constructPlaceholder(PlayerToplevel* toplevel)
{
    return static_cast<BitmapDataObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::BitmapData), "ii", 1, 1));
}

// ---- The object ----

BitmapDataObject::~BitmapDataObject()
{
    setBitmap(nullptr);
}

uint64_t BitmapDataObject::bytesUsed() const
{
    uint64_t size = EventDispatcherObject::bytesUsed();
    if (m_bitmap)
        size += uint64_t(m_bitmap->bitmapDataWidth()) * uint64_t(m_bitmap->bitmapDataHeight()) * 4;
    return size;
}

PlayerToplevel* BitmapDataObject::playerToplevel() const
{
    return static_cast<PlayerToplevel*>(toplevel());
}

render::SRECT BitmapDataObject::bounds() const
{
    return render::SRECT{0, m_bitmap->bitmapDataWidth(), 0, m_bitmap->bitmapDataHeight()};
}

void BitmapDataObject::checkValid(bool realise)
{
    if (!m_bitmap)
        toplevel()->throwArgumentError(errors::kInvalidBitmapData);
    if (m_bitmap->m_sharing) {
        if (!realise)
            return;
        m_bitmap->flushPending();
    }
    if (!m_bitmap->m_canvas)
        toplevel()->throwArgumentError(errors::kInvalidBitmapData);
}

void BitmapDataObject::setBitmap(vello::SBitmapCore* store)
{
    if (vello::SBitmapCore* old = std::exchange(m_bitmap, nullptr)) {
        old->m_chargeMemory = false;
        old->updateMemoryCharge();
        old->releaseUser(nullptr);
    }
    m_bitmap = store;
}

vello::SBitmapCore* BitmapDataObject::storeOf(PlayerToplevel* toplevel, Atom value)
{
    if (!isObject(value))
        return nullptr;
    if (toplevel->isInstanceOfPlayerClass(value, playerglobal::cid::BitmapData))
        return static_cast<BitmapDataObject*>(atomPtr<ScriptObject>(value))->bitmap();
    if (toplevel->isBitmap(value)) {
        BitmapDataObject* shown = static_cast<BitmapObject*>(atomPtr<ScriptObject>(value))->get_bitmapData();
        return shown ? shown->bitmap() : nullptr;
    }
    return nullptr;
}

vello::SCharacter* BitmapDataObject::linkedBitmap()
{
    return playerToplevel()->findCharacterDefinition(vtable()->traits(), int32_t(vello::CharacterType::Bitmap));
}

// ---- Construction, size and locking ----

void BitmapDataObject::ctor(int32_t width, int32_t height, bool transparent, uint32_t fillColor)
{
    vello::SCharacter* const linked = linkedBitmap();
    vello::SBitmapCore* const store = vello::createBitmapCore();
    if (linked)
        store->initForBitmapData(bitmapHostOf(this), linked);
    else
        store->initWithSize(bitmapHostOf(this), width, height, transparent, fillColor, true);
    if (!store->hasContent()) {
        vello::destroyBitmapCore(store);
        toplevel()->throwArgumentError(errors::kInvalidBitmapData);
    }
    chargeAndHold(store);
    setBitmap(store);
}

int32_t BitmapDataObject::get_width()
{
    checkValid(false);
    return m_bitmap->bitmapDataWidth();
}

int32_t BitmapDataObject::get_height()
{
    checkValid(false);
    return m_bitmap->bitmapDataHeight();
}

bool BitmapDataObject::get_transparent()
{
    checkValid(true);
    return m_bitmap->isTransparent();
}

void BitmapDataObject::lock()
{
    checkValid(false);
    m_bitmap->m_locked = true;
}

void BitmapDataObject::unlock(RectangleObject* changeRect)
{
    checkValid(false);
    m_bitmap->m_locked = false;
    render::SRECT changed = bounds();
    if (changeRect)
        rectFromRectangleObject(changed, changeRect);
    m_bitmap->notifyChanged(changed);
}

// ---- Pixels ----

namespace {

// The single-pixel natives skip the validity check: they take the pixels as their own and
// need a canvas.
vello::SBitmapCore* pixelStore(BitmapDataObject* object)
{
    vello::SBitmapCore* const store = object->bitmap();
    if (store)
        store->flushPending();
    if (!store || !store->m_canvas)
        object->toplevel()->throwArgumentError(errors::kInvalidBitmapData);
    return store;
}

} // namespace

uint32_t BitmapDataObject::getPixel(int32_t x, int32_t y)
{
    return pixelStore(this)->getPixel32(x, y) & ~kOpaqueAlpha;
}

uint32_t BitmapDataObject::getPixel32(int32_t x, int32_t y)
{
    return pixelStore(this)->getPixel32(x, y);
}

void BitmapDataObject::setPixel(int32_t x, int32_t y, uint32_t color)
{
    pixelStore(this)->setPixel(x, y, color);
}

void BitmapDataObject::setPixel32(int32_t x, int32_t y, uint32_t color)
{
    pixelStore(this)->setPixel32(x, y, color);
}

ByteArrayObject* BitmapDataObject::getPixels(RectangleObject* rect)
{
    checkValid(true);
    playerToplevel()->checkNull(rect, "rect");
    render::SRECT area;
    area = clippedToBitmap(rectFromRectangleObject(area, rect), m_bitmap);
    ByteArrayObject* const made = static_cast<ByteArrayClass*>(toplevel()->byteArrayClass())->constructByteArray();
    ByteArray& bytes = made->byteArray();
    const int32_t width = rectWidth(area);
    const int32_t height = rectHeight(area);
    bytes.setLength(uint32_t(width) * uint32_t(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = m_bitmap->m_topRow + intptr_t(area.ymin + y) * m_bitmap->m_rowStride + area.xmin;
        for (int32_t x = 0; x < width; ++x)
            bytes.writeUnsignedInt(scriptWord(m_bitmap, row[x]));
    }
    return made;
}

void BitmapDataObject::setPixels(RectangleObject* rect, ByteArrayObject* inputByteArray)
{
    checkValid(true);
    playerToplevel()->checkNull(rect, "rect");
    playerToplevel()->checkNull(inputByteArray, "inputByteArray");
    render::SRECT area;
    area = clippedToBitmap(rectFromRectangleObject(area, rect), m_bitmap);
    ByteArray& bytes = inputByteArray->byteArray();
    const int32_t width = rectWidth(area);
    const int32_t height = rectHeight(area);
    // Each word is converted as it is stored: a read that runs out leaves no word of the
    // row above its alpha.
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* row = m_bitmap->m_topRow + intptr_t(area.ymin + y) * m_bitmap->m_rowStride + area.xmin;
        for (int32_t x = 0; x < width; ++x)
            row[x] = storedWord(m_bitmap, uint32_t(bytes.readInt()));
    }
    m_bitmap->notifyChanged(area);
}

void BitmapDataObject::_getVector(ScriptObject* vector, int32_t x, int32_t y, int32_t width, int32_t height)
{
    checkValid(true);
    uint32_t* out = static_cast<UIntVectorObject*>(vector)->data();
    for (int32_t row = 0; row < height; ++row) {
        const uint32_t* pixels = m_bitmap->m_topRow + intptr_t(y + row) * m_bitmap->m_rowStride + x;
        for (int32_t column = 0; column < width; ++column)
            *out++ = scriptWord(m_bitmap, pixels[column]);
    }
}

void BitmapDataObject::_setVector(ScriptObject* vector, int32_t x, int32_t y, int32_t width, int32_t height)
{
    checkValid(true);
    const uint32_t* in = static_cast<UIntVectorObject*>(vector)->data();
    for (int32_t row = 0; row < height; ++row) {
        uint32_t* pixels = m_bitmap->m_topRow + intptr_t(y + row) * m_bitmap->m_rowStride + x;
        for (int32_t column = 0; column < width; ++column)
            pixels[column] = storedWord(m_bitmap, *in++);
    }
    m_bitmap->notifyChanged(render::SRECT{x, x + width, y, y + height});
}

void BitmapDataObject::scroll(int32_t dx, int32_t dy)
{
    checkValid(true);
    m_bitmap->scroll(dx, dy);
    m_bitmap->notifyChanged(bounds());
}

BitmapDataObject* BitmapDataObject::clone()
{
    BitmapDataObject* const made = BitmapDataClass::constructPlaceholder(playerToplevel());
    vello::SBitmapCore* const copy = vello::createBitmapCore();
    vello::SBitmapCore::clone(copy, bitmapHostOf(this), m_bitmap, true);
    if (!copy->hasContent()) {
        vello::destroyBitmapCore(copy);
        toplevel()->throwArgumentError(errors::kInvalidBitmapData);
    }
    chargeAndHold(copy);
    made->setBitmap(copy);
    return made;
}

void BitmapDataObject::dispose()
{
    if (!m_bitmap)
        return;
    const render::SRECT whole = bounds();
    m_bitmap->freeDerived();
    m_bitmap->notifyChanged(whole);
    m_bitmap->disposeContents();
}

} // namespace ovrik
