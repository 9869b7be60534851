// The native half of vello.display.BitmapData: the object that owns one pixel store
// (`vello::SBitmapCore`) and the natives that check it, convert their script values into
// whole-pixel rectangles, integer points and colour words, call the store's operation and
// report the changed area. Values scripts see are never premultiplied; a transparent
// store keeps premultiplied words.
//
// A BitmapData has no store until its constructor native runs; a disposed one keeps its
// store without pixels. Every native but `dispose` and `clone` then raises ArgumentError
// InvalidBitmapData. A class linked to a library bitmap shares that bitmap's pixels
// until something needs them as its own.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "render/software/Geometry.h"

#include <cstdint>

namespace vello {
class SBitmapCore;
struct SCharacter;
} // namespace vello

namespace ovrik {

class ArrayObject;
class BitmapFilterObject;
class ByteArrayObject;
class ColorTransformObject;
class MatrixObject;
class PlayerToplevel;
class PointObject;
class RectangleObject;

class BitmapDataClass : public ClassClosure {
public:
    explicit BitmapDataClass(VTable* cvtable);
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // A new plain BitmapData showing `store`, which it holds from now on (one more user).
    class BitmapDataObject* createWithBitmap(vello::SBitmapCore* store);
    // A new plain BitmapData made by its script constructor as 1 x 1, the placeholder
    // `setBitmap` replaces.
    static class BitmapDataObject* constructPlaceholder(PlayerToplevel* toplevel);
};

class BitmapDataObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    // Lets its store go (a store nobody uses any more dies).
    ~BitmapDataObject() override;

    // The dispatcher's size and the pixels' (width x height x 4 bytes).
    uint64_t bytesUsed() const override;

    // The store, null before the constructor native ran.
    vello::SBitmapCore* bitmap() const { return m_bitmap; }
    // ArgumentError InvalidBitmapData without pixels. The plain check leaves a store that
    // shares library pixels as it is; the realising one gives it its own copy first.
    void checkValid(bool realise);
    // The store after the realising check.
    vello::SBitmapCore* realisedBitmap()
    {
        checkValid(true);
        return m_bitmap;
    }
    // Replaces the store: the old one loses its charge and this object's use. The new one
    // must already count this object as a user.
    void setBitmap(vello::SBitmapCore* store);
    // The store of a BitmapData value, or of a Bitmap's bitmapData; null for other values.
    static vello::SBitmapCore* storeOf(PlayerToplevel* toplevel, Atom value);

    // --- Construction, size and locking ---

    // Builds the store: the pixels of the library bitmap the class (or a base) is linked
    // to, else a blank canvas of the size the player's size rule accepts, filled with
    // `fillColor`. ArgumentError InvalidBitmapData for any other size; InvalidSWFError
    // for a class linked to another kind of character.
    void ctor(int32_t width, int32_t height, bool transparent, uint32_t fillColor);
    int32_t get_width();
    int32_t get_height();
    bool get_transparent();
    void lock();
    // Always reports the change rectangle (the whole bitmap without an argument), also
    // without a `lock` before it.
    void unlock(RectangleObject* changeRect);

    // --- Pixels ---

    uint32_t getPixel(int32_t x, int32_t y);
    uint32_t getPixel32(int32_t x, int32_t y);
    void setPixel(int32_t x, int32_t y, uint32_t color);
    void setPixel32(int32_t x, int32_t y, uint32_t color);
    ByteArrayObject* getPixels(RectangleObject* rect);
    // EOFError EndOfFile when the array runs out inside a row: the rows before it stay
    // written, and that row holds converted words up to the pixel that ran out.
    void setPixels(RectangleObject* rect, ByteArrayObject* inputByteArray);
    // The block (x, y, width, height) to and from a Vector.<uint>, which the compiled
    // callers clip to the bitmap and whose vector they size.
    void _getVector(ScriptObject* vector, int32_t x, int32_t y, int32_t width, int32_t height);
    void _setVector(ScriptObject* vector, int32_t x, int32_t y, int32_t width, int32_t height);
    void scroll(int32_t dx, int32_t dy);
    // A plain BitmapData with a copy of the pixels, whatever the receiver's class.
    BitmapDataObject* clone();
    // Frees the pixels; the store stays, so later natives find none.
    void dispose();

    // --- Fill, copy and colour operations (BitmapDataOperations.cpp) ---

    void fillRect(RectangleObject* rect, uint32_t color);
    void floodFill(int32_t x, int32_t y, uint32_t color);
    void noise(int32_t randomSeed, uint32_t low, uint32_t high, uint32_t channelOptions, bool grayScale);
    void perlinNoise(double baseX, double baseY, uint32_t numOctaves, int32_t randomSeed, bool stitch,
                     bool fractalNoise, uint32_t channelOptions, bool grayScale, ArrayObject* offsets);
    void copyPixels(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                    BitmapDataObject* alphaBitmapData, PointObject* alphaPoint, bool mergeAlpha);
    void copyChannel(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                     uint32_t sourceChannel, uint32_t destChannel);
    void merge(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
               uint32_t redMultiplier, uint32_t greenMultiplier, uint32_t blueMultiplier, uint32_t alphaMultiplier);
    // ArgumentError ParameterWrongType ("0", "Operation") for an operation not in the list.
    uint32_t threshold(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                       String* operation, uint32_t threshold, uint32_t color, uint32_t mask, bool copySource);
    void paletteMap(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                    ArrayObject* redArray, ArrayObject* greenArray, ArrayObject* blueArray, ArrayObject* alphaArray);
    int32_t pixelDissolve(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                          int32_t randomSeed, int32_t numPixels, uint32_t fillColor);
    void colorTransform(RectangleObject* rect, ColorTransformObject* colorTransform);
    // Null without a usable canvas.
    ScriptObject* getColorBoundsRect(uint32_t mask, uint32_t color, bool findColor);
    ScriptObject* histogram(RectangleObject* hRect);

    // --- Filters, hit tests, comparison and drawing (BitmapDataOperations.cpp) ---

    // The filter's output rectangle for `sourceRect` clipped to the bitmap, (0, 0, 0, 0)
    // when nothing of it is left; the pixels are not touched.
    ScriptObject* generateFilterRect(RectangleObject* sourceRect, BitmapFilterObject* filter);
    // Runs the filter from the source's `sourceRect` into this bitmap, its output placed
    // as the filter grows the rectangle around `destPoint`. IllegalOperationError
    // FilterInputInvalid when the filter cannot run.
    void applyFilter(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                     BitmapFilterObject* filter);

    bool hitTest(PointObject* firstPoint, uint32_t firstAlphaThreshold, Atom secondObject,
                 PointObject* secondBitmapDataPoint, uint32_t secondAlphaThreshold);
    // -2, -3 or -4 (int atoms), 0 for equal pixels, else a new BitmapData of the
    // differences.
    Atom compare(BitmapDataObject* otherBitmapData);
    void draw(ScriptObject* source, MatrixObject* matrix, ColorTransformObject* colorTransform, String* blendMode,
              RectangleObject* clipRect, bool smoothing);

private:
    PlayerToplevel* playerToplevel() const;
    // The whole bitmap, (0, 0, width, height).
    render::SRECT bounds() const;
    // The linked library bitmap of the object's class or a base; null when none.
    vello::SCharacter* linkedBitmap();

    vello::SBitmapCore* m_bitmap = nullptr;
};

inline ScriptObject* BitmapDataClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) BitmapDataObject(ivtable, prototype);
}

} // namespace ovrik
