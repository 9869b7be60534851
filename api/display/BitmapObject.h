// The native half of vello.display.Bitmap, the display object that shows a BitmapData.
// Its node's character record (type 12, owned by the node) holds a `BitmapUse` that ties
// the pixel store to the node and carries pixel snapping and smoothing. A Bitmap placed
// by a timeline adopts the placed bitmap's pixels (as the BitmapData subclass linked to
// that bitmap, else a plain BitmapData); one made by script gets its node from its first
// bitmapData, an empty store when that is null.
#pragma once

#include "api/display/DisplayObject.h"

#include <cstdint>

namespace vello {
struct BitmapUse;
class SBitmapCore;
struct SCharacter;
} // namespace vello

namespace ovrik {

class BitmapDataObject;

class BitmapClass : public DisplayObjectClassBase {
public:
    explicit BitmapClass(VTable* cvtable);
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class BitmapObject : public DisplayObject {
public:
    using DisplayObject::DisplayObject;
    ~BitmapObject() override;

    // The Bitmap's constructor part, after the display object's: a placed bitmap's pixels,
    // or those of the library bitmap the class is linked to, become its bitmapData.
    // TypeError BitmapClassNotDefineBits for a class linked to another kind of character;
    // Error OutOfMemory when the library bitmap's pixels cannot be shared.
    void constructBitmap();
    // The script constructor's native: the BitmapData (null creates the node with an
    // empty store unless one was adopted), then the pixel snapping and the smoothing.
    void ctor(BitmapDataObject* bitmapData, String* pixelSnapping, bool smoothing);

    BitmapDataObject* get_bitmapData() const { return m_bitmapData; }
    // Shows the BitmapData's store (an empty one for null, or for a BitmapData whose
    // constructor never ran): the node is made on first use, later ones change their use
    // and bounds, which resets pixel snapping to "auto" and smoothing to false.
    void set_bitmapData(BitmapDataObject* value);
    // Null without a node.
    String* get_pixelSnapping();
    // TypeError NullArgument and ArgumentError InvalidEnumValue naming "pixelSnapping".
    void set_pixelSnapping(String* value);
    bool get_smoothing();
    void set_smoothing(bool value);

    // The use of the node's character record; null without one.
    vello::BitmapUse* bitmapUse() const;

private:
    // The node of a script-made Bitmap over a new character record for `store`.
    void createDisplayNode(vello::SBitmapCore* store);
    // The use a placed bitmap's node starts without: one over the placed definition's
    // pixels, held by the node's record.
    vello::BitmapUse* adoptPlacedBitmap();

    // Counted.
    BitmapDataObject* m_bitmapData = nullptr;
};

inline ScriptObject* BitmapClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) BitmapObject(ivtable, prototype);
}

} // namespace ovrik
