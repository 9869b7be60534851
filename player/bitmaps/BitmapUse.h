// How a display object or a bitmap fill holds a bitmap: one record per holder, made by
// the holder. A holder with a display node counts as a user of the bitmap, which then
// tells it of every change; a script-made Bitmap also gathers the changed area it has
// still to redraw. Its character record (type 12, id 0xffff) holds the record.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>
#include <new>

namespace vello {

class SBitmapCore;
struct SCharacter;
class SObject;

struct BitmapUse {
    // Pixel snapping of a Bitmap user.
    static constexpr int32_t kSnapNever = 0;
    static constexpr int32_t kSnapAlways = 1;
    static constexpr int32_t kSnapAuto = 2;
    // The id of a script-made Bitmap's character record.
    static constexpr uint16_t kCharacterId = 0xffff;

    BitmapUse() { render::rectSetEmpty(&m_changedArea); }

    // Holds `bitmap` for `user` (null for a fill without a node): no area changed yet,
    // no smoothing, snapping "auto". A bitmap with a canvas may build half-size levels
    // from now on, since it is shown.
    void init(SBitmapCore* bitmap, SObject* user, SCharacter* character);
    // `init` on a record its holder took from the plain allocator (a bitmap fill command
    // owns it from then on), and the release before the holder frees it.
    static void initEntry(BitmapUse* use, SBitmapCore* bitmap, SObject* user, SCharacter* character)
    {
        new (use) BitmapUse;
        use->init(bitmap, user, character);
    }
    static void releaseEntry(BitmapUse* use) { use->release(); }
    // The user from now on, counted by the bitmap.
    void setUser(SObject* user);
    // Lets the bitmap go: it dies with its last holder.
    void release();
    // Grows the area to redraw by `rect` (pixels) and one pixel around it, within the
    // bitmap; nothing for an empty rectangle.
    void addChangedArea(const render::SRECT& rect);
    // The bitmap a fill paints with; null once released. Every pixel operation is done
    // when it returns, so nothing is left pending for the fill to finish.
    SBitmapCore* bitmapForDrawing() const { return m_bitmap; }

    SBitmapCore* m_bitmap = nullptr;
    SObject* m_user = nullptr;
    render::SRECT m_changedArea;
    int32_t m_pixelSnapping = kSnapAuto;
    bool m_smoothing = false;
    SCharacter* m_character = nullptr;
};

} // namespace vello
