#include "player/textfields/TextImages.h"

#include "player/textfields/EDevice.h"

#include "render/gpu/GPUTextureRep.h"
#include "render/software/Canvas.h"

#include <algorithm>
#include <cstring>

namespace vello {

namespace {

// Texture formats of the render interface's table.
constexpr int32_t kAlphaFormat = 14;
constexpr int32_t kRgb565Format = 8;
constexpr int32_t kRgbaFormat = 12;

// A run keyed by bytes: one a code unit, two (high first) above 255.
std::string runBytes(const EChar* chars, int32_t count)
{
    std::string bytes;
    bytes.reserve(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t code = chars[i].code;
        if (code > 255)
            bytes.push_back(char(code >> 8));
        bytes.push_back(char(code & 0xff));
    }
    return bytes;
}

std::u16string runWide(const EChar* chars, int32_t count)
{
    std::u16string wide;
    wide.reserve(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
        wide.push_back(char16_t(chars[i].code));
    return wide;
}

// Restores the device's colour transform on every way out.
class IdentityTransformScope {
public:
    explicit IdentityTransformScope(render::ColorTransform* transform)
        : m_transform(transform)
    {
        if (m_transform) {
            m_saved = *m_transform;
            *m_transform = render::ColorTransform{};
        }
    }
    ~IdentityTransformScope()
    {
        if (m_transform)
            *m_transform = m_saved;
    }
    IdentityTransformScope(const IdentityTransformScope&) = delete;
    IdentityTransformScope& operator=(const IdentityTransformScope&) = delete;

private:
    render::ColorTransform* m_transform;
    render::ColorTransform m_saved;
};

} // namespace

// ---- TextImage ---------------------------------------------------------------------------

TextImage::TextImage(render::IGPURenderInterface* renderInterface)
    : renderInterface(renderInterface)
{
    renderInterface->registerTexture(this);
}

TextImage::~TextImage()
{
    rep.reset();
    if (renderInterface)
        renderInterface->unregisterTexture(this);
}

bool TextImage::bindTexture(render::IGPURenderInterface* renderInterface, int32_t unit, int32_t)
{
    return rep && rep->bind(renderInterface, unit);
}

void TextImage::unbindTexture(render::IGPURenderInterface* renderInterface, int32_t unit)
{
    if (rep)
        rep->unbind(renderInterface, unit);
}

void TextImage::releaseTexture(render::IGPURenderInterface* by, bool keepName)
{
    if (rep)
        rep->release(by, keepName);
    if (owner)
        owner->unlink(this);
    // A render interface going away has emptied its registry already.
    if (!by)
        renderInterface = nullptr;
    delete this;
}

// ---- TextImageCache -----------------------------------------------------------------------

TextImageCache::TextImageCache(EDevice* device, render::IGPURenderInterface* renderInterface)
    : m_device(device)
    , m_renderInterface(renderInterface)
{
    if (render::TextImageCacheLink** const list = renderInterface ? renderInterface->getTextImageList() : nullptr) {
        next = *list;
        if (next)
            next->previous = this;
        *list = this;
    }
}

TextImageCache::~TextImageCache()
{
    while (TextFontKey* const key = m_fontKeys) {
        m_fontKeys = key->next;
        delete key;
    }
    while (TextImage* const image = m_head)
        discard(image);
    if (render::TextImageCacheLink** const list = m_renderInterface ? m_renderInterface->getTextImageList() : nullptr) {
        if (previous)
            previous->next = next;
        else if (*list == this)
            *list = next;
        if (next)
            next->previous = previous;
    }
    if (m_device)
        m_device->forgetTextImageCache(this);
}

TextFontKey* TextImageCache::fontKey(int32_t swfVersion)
{
    const ECharFormat* const format = m_device ? m_device->currentDeviceFormat() : nullptr;
    if (m_currentFontKey || !format)
        return m_currentFontKey;
    const uint8_t style = uint8_t(format->m_styleFlags & (ECharFormat::kBold | ECharFormat::kItalic));
    const auto height = int16_t(format->m_size);
    const std::string name = format->fontName(swfVersion).c_str();
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t unit = 0;
    m_device->getDeviceFontMetrics(&ascent, &descent, &unit);
    for (TextFontKey* key = m_fontKeys; key; key = key->next) {
        if (key->height == height && key->styleBits == style && key->ascent == int16_t(ascent)
            && key->descent == int16_t(descent) && key->fontName == name)
            return key;
    }
    auto* key = new TextFontKey{m_fontKeys, name, style, height, int16_t(ascent), int16_t(descent)};
    m_fontKeys = key;
    m_currentFontKey = key;
    return key;
}

TextImage* TextImageCache::findImage(const std::string& textBytes, const std::u16string& textWide, bool wide,
                                     int32_t swfVersion)
{
    TextFontKey* const key = fontKey(swfVersion);
    for (TextImage* image = m_head; image; image = image->next) {
        if (image->fontKey != key || image->wide != wide)
            continue;
        if (wide ? image->textWide == textWide : image->textBytes == textBytes)
            return image;
    }
    return nullptr;
}

void TextImageCache::unlink(TextImage* image)
{
    if (image->owner != this)
        return;
    (image->previous ? image->previous->next : m_head) = image->next;
    (image->next ? image->next->previous : m_tail) = image->previous;
    image->previous = image->next = nullptr;
    image->owner = nullptr;
    m_totalPixels -= uint32_t(image->width) * image->height;
}

void TextImageCache::pushHead(TextImage* image)
{
    image->owner = this;
    image->previous = nullptr;
    image->next = m_head;
    (m_head ? m_head->previous : m_tail) = image;
    m_head = image;
    m_totalPixels += uint32_t(image->width) * image->height;
}

void TextImageCache::discard(TextImage* image)
{
    unlink(image);
    if (image->rep)
        image->rep->release(m_renderInterface, false);
    delete image;
}

void TextImageCache::drawText(render::Canvas* canvas, int32_t x, int32_t y, const EChar* characters, int32_t count,
                              render::SRGB color, int32_t swfVersion, const render::SRECT& clip, int32_t scale,
                              render::ColorTransform* colorTransform, const render::SPOINT& origin)
{
    if (!m_device || !m_renderInterface || !canvas || canvas->width() <= 0 || canvas->height() <= 0)
        return;
    int32_t lineHeight = 0;
    const int32_t advance = m_device->measureDeviceText(characters, count, swfVersion, &lineHeight);
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t unit = 0;
    m_device->getDeviceFontMetrics(&ascent, &descent, &unit);
    lineHeight = ascent + descent;
    // A quarter of the line more, for slanted glyphs.
    const int32_t boxWidth = advance + (lineHeight >> 2);
    render::SRECT box{x, x + boxWidth, y - ascent, y + descent};
    render::rectIntersect(box, clip, &box);
    bool clipped = false;
    int32_t w = boxWidth;
    int32_t h = lineHeight;
    // A run the clip cuts is kept as what shows: an unclipped draw must never reuse it.
    const bool cut = box.xmin != x || box.xmax != x + boxWidth || box.ymin != y - ascent || box.ymax != y + descent;
    if (canvas->width() < boxWidth || canvas->height() < lineHeight || cut) {
        clipped = true;
        box.xmin = std::max(box.xmin, 0);
        box.ymin = std::max(box.ymin, 0);
        box.xmax = std::min(box.xmax, box.xmin + canvas->width());
        box.ymax = std::min(box.ymax, box.ymin + canvas->height());
        w = box.xmax - box.xmin;
        h = box.ymax - box.ymin;
    }
    if (w <= 0 || h <= 0 || render::rectIsEmpty(box))
        return;
    const int32_t bytesPerPixel = canvas->getRowBytes() / canvas->width();
    const int32_t sourceFormat = bytesPerPixel == 1 ? kAlphaFormat : bytesPerPixel == 2 ? kRgb565Format : kRgbaFormat;

    const bool wide = swfVersion > 5 && !isAsciiRun(characters, count);
    std::string bytes = wide ? std::string() : runBytes(characters, count);
    std::u16string units = wide ? runWide(characters, count) : std::u16string();

    if (colorTransform && colorTransform->flags)
        color = transformColor(color, *colorTransform);
    const IdentityTransformScope identity(colorTransform);

    const int32_t dx = x - box.xmin;
    const int32_t dy = y - box.ymin;
    if (TextImage* const found = findImage(bytes, units, wide, swfVersion)) {
        const bool reusable =
            !found->clipped
            || (clipped && found->clipX == dx && found->clipY == dy && found->width == w && found->height == h);
        if (reusable && found->rep && found->rep->hasTexture()) {
            const render::SRECT rect{x - found->originX, x - found->originX + found->width, y - found->originY,
                                     y - found->originY + found->height};
            drawQuad(*found, rect, color.argb, scale, origin);
            unlink(found);
            pushHead(found);
            return;
        }
        discard(found);
    }

    // Room for the new image within the scratch canvas's area.
    const uint64_t budget = uint64_t(canvas->width()) * uint64_t(canvas->height());
    while (m_tail && uint64_t(m_totalPixels) + uint64_t(w) * uint64_t(h) > budget)
        discard(m_tail);

    if (!canvas->lock(nullptr))
        return;
    const int32_t rowBytes = canvas->getRowBytes();
    const render::SRECT rows{0, canvas->width(), 0, std::min(h, canvas->height())};
    canvas->clearRect(&rows);
    m_device->drawDeviceTextOn(canvas, dx, dy, characters, count, render::SRGB{0xffffffff}, swfVersion);
    ++m_rasterisedRuns;

    auto* image = new TextImage(m_renderInterface);
    image->rep = m_renderInterface->createTextureRep();
    const uint8_t* const pixels = canvas->getPixels();
    const bool uploaded = image->rep && pixels && image->rep->allocate(m_renderInterface, w, h, kAlphaFormat)
        && image->rep->upload(m_renderInterface, 0, 0, w, h, pixels, rowBytes, sourceFormat, nullptr);
    canvas->unlock(false);
    if (!uploaded) {
        if (image->rep)
            image->rep->release(m_renderInterface, false);
        delete image;
        return;
    }
    image->textBytes = std::move(bytes);
    image->textWide = std::move(units);
    image->wide = wide;
    image->fontKey = fontKey(swfVersion);
    image->clipped = clipped;
    image->clipX = clipped ? dx : 0;
    image->clipY = clipped ? dy : 0;
    image->originX = int16_t(dx);
    image->originY = int16_t(dy);
    image->width = uint16_t(w);
    image->height = uint16_t(h);
    pushHead(image);
    drawQuad(*image, box, color.argb, scale, origin);
}

void TextImageCache::drawQuad(const TextImage& image, const render::SRECT& rect, uint32_t argb, int32_t scale,
                              const render::SPOINT& origin)
{
    if (!m_renderInterface)
        return;
    // The quad's corners are pixels; the origin, in device units, is whole pixels.
    const int32_t k = scale > 0 ? scale : 1;
    const auto left = float(rect.xmin - origin.x / k);
    const auto top = float(rect.ymin - origin.y / k);
    const auto w = float(image.width);
    const auto h = float(image.height);
    const float positions[8] = {left, top, left + w, top, left + w, top + h, left, top + h};
    const float texels[8] = {0, 0, w, 0, w, h, 0, h};
    const uint32_t colours[4] = {argb, argb, argb, argb};
    static constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 3, 0};
    render::MATRIX matrix;
    render::matrixIdentity(&matrix, render::MatrixForm::kFloat);
    matrix._fp.a = matrix._fp.d = float(k);
    if (m_renderInterface->prepareTextQuads(matrix, const_cast<TextImage*>(&image)))
        m_renderInterface->drawTexturedTriangles(positions, texels, colours, 4, kIndices, 6);
}

} // namespace vello
