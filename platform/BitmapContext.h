// A drawing context over pixel memory that the caller owns (the canvas's bitmap).
#pragma once

#include "platform/Font.h"
#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/Ref.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class BitmapContext final : public Object {
public:
    // A context over `height` rows of `rowBytes` bytes at `pixels`. Only two layouts
    // exist: info 0x2006 with 8 bits per component and 0x1006 with 5. Null for a zero
    // size, no pixels, another info or component size, or rows too short for the width.
    static Ref<BitmapContext> create(void* pixels, uint32_t width, uint32_t height, uint32_t bitsPerComponent,
                                     uint32_t rowBytes, uint32_t info);
    // A context over zeroed rows of its own, the first at a multiple of `alignment` (a
    // power of two); null as `create` is, or when the memory cannot be had.
    static Ref<BitmapContext> createWithOwnRows(uint32_t width, uint32_t height, uint32_t bitsPerComponent,
                                                uint32_t rowBytes, uint32_t info, uint32_t alignment);

    uint8_t* pixels() const { return m_pixels; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t bitsPerComponent() const { return m_layout == PixelLayout::Xrgb32 ? 8 : 5; }
    uint32_t rowBytes() const { return m_rowBytes; }
    PixelLayout layout() const { return m_layout; }

    // An image of the pixels as they are now. A context over its own rows shares them
    // with the image, so that `prepareToDraw` must come before the next drawing; over
    // rows it was given, the image is a copy, so drawing may go on at once.
    Ref<Image> createImage() const;
    // Before drawing into a context over its own rows: an image made earlier and still
    // held keeps the rows, and the context goes on in a copy of them, whose address
    // `pixels` then answers. False when the copy's memory cannot be had: the rows must
    // not be drawn into then.
    bool prepareToDraw();

    // ---- Drawing. User space is y-up with its origin at the bottom left, one unit a
    // pixel, until the transform changes it. Shapes are filled with anti-aliased edges,
    // source over, into the pixels inside the clip.
    struct Color {
        double red = 0, green = 0, blue = 0, alpha = 1;
    };
    // The transform, clip, fill colour, font, font size and character spacing, saved and
    // restored in order; a restore without a save does nothing.
    void saveState();
    void restoreState();
    // `transform` applies first, then the current one.
    void concatTransform(const AffineTransform& transform);
    void translate(double x, double y) { concatTransform(AffineTransform::translation(x, y)); }
    const AffineTransform& transform() const { return m_state.transform; }
    // The clip becomes its intersection with the pixels the rectangle covers (its device
    // bounds, to whole pixels).
    void clipToRect(const Rect& rect);
    // The clip in device pixels, y-up (empty when nothing can be drawn).
    Rect clipBounds() const;
    void setFillColor(const Color& color) { m_state.fill = color; }
    void fillRect(const Rect& rect);
    // Glyphs are the font's outlines at the font size (its own size is not used).
    void setFont(Ref<Font> font) { m_state.font = std::move(font); }
    void setFontSize(double size) { m_state.fontSize = size; }
    // Added to every advance of `showGlyphsWithAdvances`.
    void setCharacterSpacing(double spacing) { m_state.characterSpacing = spacing; }
    // The pen of the glyphs with advances, in user space.
    void setTextPosition(double x, double y) { m_textPosition = {x, y}; }
    Point textPosition() const { return m_textPosition; }
    // Each glyph at the pen, which then moves by the glyph's advance.
    void showGlyphsWithAdvances(const uint16_t* glyphs, const Size* advances, size_t count);
    // Each glyph at its own position; the pen stays.
    void showGlyphsAtPositions(const uint16_t* glyphs, const Point* positions, size_t count);
    // Drawing goes straight into the rows: nothing is pending.
    void flush() {}

private:
    struct GraphicsState {
        AffineTransform transform;
        // Device pixels, y-up, half-open.
        int32_t clipLeft = 0, clipBottom = 0, clipRight = 0, clipTop = 0;
        Color fill;
        Ref<Font> font;
        double fontSize = 0;
        double characterSpacing = 0;
    };
    void showGlyph(uint16_t glyph, Point at);

    BitmapContext(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowBytes, PixelLayout layout)
        : m_pixels(pixels)
        , m_width(width)
        , m_height(height)
        , m_rowBytes(rowBytes)
        , m_layout(layout)
    {
        m_state.clipRight = int32_t(width);
        m_state.clipTop = int32_t(height);
    }
    // Rows of `bytes` bytes from the allocator, zeroed or not, the first aligned; null
    // when the memory cannot be had.
    static std::shared_ptr<uint8_t> allocateRows(size_t bytes, uint32_t alignment, bool zeroed);

    // The context's own rows (the block kept alive, `m_pixels` within it); empty over
    // rows it was given.
    std::shared_ptr<uint8_t> m_ownRows;
    uint32_t m_alignment = 1;
    uint8_t* m_pixels;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_rowBytes;
    PixelLayout m_layout;
    GraphicsState m_state;
    std::vector<GraphicsState> m_savedStates;
    Point m_textPosition;
};

} // namespace platform
