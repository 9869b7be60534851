// The inline images of a field's HTML text: each flows beside the lines below its
// anchor's line (or from the top, when it opens the text), pushing them aside through
// per-line margins of their paragraph formats, stands at its place beside the field in
// its parent, and answers the points over it. Images with no line left to flow beside
// stand below the last line.
#include "player/textfields/RichEdit.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/GraphicsData.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/textfields/TextFieldHost.h"
#include "player/textfields/TextFieldLink.h"

#include <algorithm>
#include <memory>
#include <string>

namespace vello {

namespace {

constexpr int32_t kFirstStackedImageVersion = 9;
constexpr uint16_t kMaxInsetTwips = 0xFFFF;

enum Placement : int32_t { kNotFlowing = 0, kPassed = 1, kFlowing = 2 };

int64_t pixelsToTwips(int64_t pixels)
{
    return pixels * 20;
}

} // namespace

void RichEdit::appendImageTag(ImageTag* image)
{
    ImageTag* last = m_imageTags.value();
    if (!last) {
        m_imageTags = image;
        return;
    }
    while (last->next.value())
        last = last->next.value();
    last->next = image;
}

void RichEdit::clearImagePlacements()
{
    for (ImageTag* image = m_imageTags.value(); image; image = image->next.value())
        image->placed = kNotFlowing;
}

namespace {

constexpr int32_t kLastImageDepth = 0x7EFFFFFD;

// The first depth from 1 no child of `parent` takes (the children are in depth order).
int32_t firstFreeDepth(const SObject* parent)
{
    int32_t depth = 1;
    for (const SObject* child = parent->firstChild.value(); child && depth < kLastImageDepth;
         child = child->nextSibling.value()) {
        if (child->depth == depth)
            ++depth;
        else if (child->depth > depth)
            break;
    }
    return depth;
}

} // namespace

// The image's node takes the tag's size, or gives the tag its own; then it goes to its
// place and, unless its content arrives later, gets its mask.
void RichEdit::fitLoadedImage(ImageTag* image, SObject* placed)
{
    if (image->width > 0 && image->height > 0) {
        placed->setGeometryProperty(SObject::kWidthProperty, image->width);
        placed->setGeometryProperty(SObject::kHeightProperty, image->height);
    } else if (!image->isFile) {
        render::SRECT bounds;
        placed->computeBounds(&bounds, false, true);
        if (bounds.xmin <= bounds.xmax) {
            image->width = (bounds.xmax - bounds.xmin) / 20;
            image->height = (bounds.ymax - bounds.ymin) / 20;
        }
    }
    positionImageX(image);
    positionImageY(image, heightAboveScroll());
    placed->setModified(1);
    if (!image->isFile)
        image->content = createImageMask(image, placed);
}

// A script-3 field's image is a child of the field's node: a library class made in the
// field's movie with the anchor's format selected (a class that measures text sees it),
// else a Loader. A script-2 field places exported symbols and empty clips beside itself.
void RichEdit::loadImage(ImageTag* image, const EChar* anchorChar)
{
    SObject* const node = m_displayNode.value();
    SObject* const parent = node ? node->parent.value() : nullptr;
    auto* const movie = dynamic_cast<ScriptPlayer*>(fieldMovie());
    if (!m_player || !node || !movie || !image->src)
        return;
    if (hasDisplayObject(node)) {
        if (anchorChar) {
            const CTECharFormat* const format = getCharFormatAt(anchorChar->charFormat);
            m_device.setFormat(format ? *format : m_defaultFormat, getSwfVersion());
        }
        const std::unique_ptr<char[], void (*)(char*)> name(
            image->id.tag() == ScriptAtom::kString ? image->id.stringRep()->toUTF8CString() : nullptr,
            [](char* text) { freeCString(text); });
        SObject* const made = loadTextFieldImage(node, movie, image->src->c_str(), name.get(),
                                                 image->checkPolicyFile, &image->isFile);
        if (!made)
            return;
        image->loader = made;
        fitLoadedImage(image, made);
        return;
    }
    if (!parent)
        return;
    SCharacter* const character = image->isFile ? DisplayList::scriptPlaceholder(movie)
                                                : movie->findExportedCharacter(image->src->c_str());
    if (!character)
        return;
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform
                   | PlaceRecord::kScriptPlaced;
    record.character = character;
    record.depth = firstFreeDepth(parent);
    SObject* const placed = DisplayList::placeObject(m_player, parent, record);
    if (!placed)
        return;
    image->loader = placed;
    if (image->id.tag() == ScriptAtom::kString || image->id.tag() == ScriptAtom::kName)
        placed->name = image->id;
    fitLoadedImage(image, placed);
    if (image->isFile)
        m_player->loadImageIntoClip(image->src->c_str(), placed, image->checkPolicyFile, *this);
}

namespace {

constexpr int32_t kMaskDepthOffset = 10000;
// The mask stops short of the field's bottom gutter and a pixel more.
constexpr int32_t kMaskBottomCutTwips = 60;

} // namespace

// The mask is the field's box (its node's bounds while it has none) in the image's
// frame, filled opaque white: a Shape beside the image in a script-3 field, a clip named
// after the image's depth, 10,000 depths above it, in a script-2 one.
SObject* RichEdit::createImageMask(ImageTag* image, SObject* imageNode)
{
    SObject* const node = m_displayNode.value();
    if (!node || !imageNode || !m_player)
        return nullptr;
    render::SRECT box = m_bounds;
    if (box.xmin >= box.xmax || box.ymin >= box.ymax)
        node->computeBounds(&box, false, true);
    const int32_t width = int32_t(std::clamp<int64_t>(int64_t(box.xmax) - box.xmin, 0, INT32_MAX / 2));
    const int32_t height = int32_t(
        std::clamp<int64_t>(int64_t(box.ymax) - box.ymin - kMaskBottomCutTwips, 0, INT32_MAX / 2));
    removeImageMask(image);
    SObject* mask = nullptr;
    if (hasDisplayObject(node)) {
        mask = newTextFieldShape(node);
    } else {
        SObject* const parent = imageNode->parent.value();
        auto* const movie = dynamic_cast<ScriptPlayer*>(fieldMovie());
        SCharacter* const character = movie ? DisplayList::scriptPlaceholder(movie) : nullptr;
        if (!parent || !character || imageNode->depth > INT32_MAX - kMaskDepthOffset)
            return nullptr;
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform
                       | PlaceRecord::kHasName | PlaceRecord::kScriptPlaced;
        record.character = character;
        record.depth = imageNode->depth + kMaskDepthOffset;
        record.name.setCString(*m_player, ("clipper-o-Depth" + std::to_string(imageNode->depth)).c_str(),
                               getSwfVersion());
        mask = DisplayList::placeObject(m_player, parent, record);
        record.name.release();
    }
    if (!mask)
        return nullptr;
    if (!mask->graphics())
        mask->setGraphicsData(new GraphicsData(mask));
    GraphicsData* const drawing = mask->graphics();
    drawing->clear(false);
    drawing->lineStyle(0, 0xFFFFFF, 100, false, 0, 0);
    drawing->beginFill(0xFFFFFF, 100, false);
    drawing->moveTo(0, 0, false);
    drawing->lineTo(width, 0, true);
    drawing->lineTo(width, height, true);
    drawing->lineTo(0, height, true);
    drawing->lineTo(0, 0, true);
    drawing->endFill();
    imageNode->setMask(mask);
    mask->setModified(1);
    imageNode->setModified(1);
    return mask;
}

void RichEdit::removeImageMask(ImageTag* image)
{
    SObject* const mask = image->content.value();
    if (!mask)
        return;
    image->content = nullptr;
    if (SObject* const masked = image->loader.value(); masked && masked->attr().mask.value() == mask) {
        masked->setMask(nullptr);
        masked->setModified(1);
    }
    SObject* const parent = mask->parent.value();
    DisplayList* const list = parent ? parent->getDisplayList() : nullptr;
    if (!parent)
        return;
    if (hasDisplayObject(mask))
        DisplayList::removeChild(m_player, mask, true);
    else if (list)
        list->removeObjectAtDepth(m_player, parent, mask->depth, nullptr);
}

namespace {

// The device height an image takes with its space above and below.
int32_t imageExtent(RichEdit& field, const ImageTag& image)
{
    return field.toDevice(int32_t(std::clamp<int64_t>(pixelsToTwips(2 * int64_t(image.vspace) + image.height), 0,
                                                      INT32_MAX / 2)),
                          true);
}

// Twips of per-line margin an image takes on its side.
uint16_t imageInset(const ImageTag& image)
{
    const int64_t extra = image.alignRight ? image.rightExtra : image.leftExtra;
    return uint16_t(std::clamp<int64_t>(pixelsToTwips(int64_t(image.width) + extra + 2 * int64_t(image.hspace)), 0,
                                        kMaxInsetTwips));
}

} // namespace

void RichEdit::flowImagesAtLine(int32_t lineIndex, bool atTop)
{
    ELine* const l = line(lineIndex);
    if (!l)
        return;
    EParaFormat* para = l->length() > 0 ? getParaFormatAt(l->at(0).paraFormat) : nullptr;
    if (!para)
        para = &m_defaultParaFormat;
    para->setLeftInset(uint32_t(lineIndex), 0);
    para->setRightInset(uint32_t(lineIndex), 0);
    const int32_t swf = getSwfVersion();

    auto startFlowing = [&](ImageTag& image, int32_t top) {
        image.placed = kFlowing;
        image.top = top;
        if (swf >= kFirstStackedImageVersion) {
            for (ImageTag* other = m_imageTags.value(); other; other = other->next.value()) {
                if (other != &image && other->placed == kFlowing && other->alignRight == image.alignRight)
                    image.top = std::max(image.top, other->top + imageExtent(*this, *other));
            }
        }
        image.leftExtra = para->m_leftMargin / 20;
        image.rightExtra = para->m_rightMargin / 20;
        if (!image.loader.value()) {
            EChar anchor;
            loadImage(&image, getCharRecord(image.position, &anchor) ? &anchor : nullptr);
        }
    };

    if (lineIndex == 0) {
        m_charsBefore = 0;
        m_heightBefore = 0;
        clearImagePlacements();
        ImageTag* const first = m_imageTags.value();
        if (atTop && first && first->atStart)
            startFlowing(*first, 0);
    } else {
        // The running sums cover the lines before the previous one: take it in.
        ELine* const previous = line(lineIndex - 1);
        measureLine(lineIndex - 1);
        const int32_t previousStart = m_charsBefore;
        m_charsBefore += previous->length();
        m_heightBefore += previous->m_height;
        for (ImageTag* image = m_imageTags.value(); image; image = image->next.value()) {
            if (image->placed == kNotFlowing && image->position >= previousStart && image->position < m_charsBefore)
                startFlowing(*image, m_heightBefore);
        }
    }
    for (ImageTag* image = m_imageTags.value(); image; image = image->next.value()) {
        if (image->placed != kFlowing)
            continue;
        if (m_heightBefore >= image->top + imageExtent(*this, *image)) {
            image->placed = kPassed;
            continue;
        }
        if (image->height <= 0)
            continue;
        const uint16_t inset = imageInset(*image);
        if (image->alignRight)
            para->setRightInset(uint32_t(lineIndex), std::max<uint16_t>(inset, uint16_t(para->rightMarginOfLine(uint32_t(lineIndex)))));
        else
            para->setLeftInset(uint32_t(lineIndex), std::max<uint16_t>(inset, uint16_t(para->leftMarginOfLine(uint32_t(lineIndex)))));
    }
}

void RichEdit::flowImagesThrough(int32_t lineIndex)
{
    if (lineIndex == m_flowLine)
        return;
    const int32_t from = lineIndex == m_flowLine + 1 ? lineIndex : 0;
    for (int32_t i = from; i <= lineIndex; ++i)
        flowImagesAtLine(i, i == 0);
    m_flowLine = lineIndex;
}

void RichEdit::placeTrailingImages()
{
    int32_t total = 0;
    for (int32_t i = 0; i < m_lineCount; ++i) {
        measureLine(i);
        total += m_lines[i]->m_height;
    }
    const int32_t swf = getSwfVersion();
    const int32_t above = heightAboveScroll();
    for (ImageTag* image = m_imageTags.value(); image; image = image->next.value()) {
        // An image anchored in the last line has no line below it to flow beside.
        if (image->placed != kNotFlowing)
            continue;
        image->top = total;
        if (swf >= kFirstStackedImageVersion) {
            for (ImageTag* other = m_imageTags.value(); other != image; other = other->next.value()) {
                if (other->alignRight == image->alignRight && other->placed == kPassed && other->top >= total)
                    image->top = std::max(image->top, other->top + imageExtent(*this, *other));
            }
        }
        image->placed = kPassed;
        if (!image->loader.value()) {
            loadImage(image, nullptr);
        }
        positionImageX(image);
        positionImageY(image, above);
    }
}

void RichEdit::positionImageX(ImageTag* image)
{
    SObject* const node = image->loader.value();
    if (!node || (image->width == 0 && image->height == 0))
        return;
    const int32_t swf = getSwfVersion();
    const int32_t boundsWidth = (m_bounds.xmax - m_bounds.xmin) / 20;
    int32_t x;
    if (!image->alignRight)
        x = image->hspace + image->leftExtra + (swf >= kFirstStackedImageVersion ? 2 + m_bounds.xmin / 20 : 0);
    else if (swf >= kFirstStackedImageVersion)
        x = boundsWidth + m_bounds.xmin / 20 - image->rightExtra - image->width - image->hspace;
    else
        x = boundsWidth - image->hspace - image->width - image->rightExtra - 4;
    render::MATRIX matrix = node->matrix;
    matrix.tx = int32_t(std::clamp<int64_t>(pixelsToTwips(x), INT32_MIN / 2, INT32_MAX / 2));
    node->setMatrix(matrix);
    node->setModified(1);
}

void RichEdit::positionImageY(ImageTag* image, int32_t heightAbove)
{
    SObject* const node = image->loader.value();
    if (!node || (image->width == 0 && image->height == 0))
        return;
    const int32_t unit = toDevice(2000, true);
    const double scale = unit != 0 ? 100.0 / unit : 1.0;
    double y = image->vspace + (image->top - heightAbove) * scale;
    if (getSwfVersion() >= kFirstStackedImageVersion)
        y += 2 + (m_bounds.ymin != 0 ? m_bounds.ymin / 20 - 2 : 0);
    render::MATRIX matrix = node->matrix;
    matrix.ty = int32_t(std::clamp(y * 20, double(INT32_MIN / 2), double(INT32_MAX / 2)));
    node->setMatrix(matrix);
    node->setModified(1);
}

ImageTag* RichEdit::getImageAtPoint(render::SPOINT point, bool stageSpace)
{
    if (!m_imageTags.value())
        return nullptr;
    if (stageSpace && (m_editFlags & kUseOutlines) && !stageToDevice(&point))
        return nullptr;
    const int32_t above = heightAboveScroll();
    for (ImageTag* image = m_imageTags.value(); image; image = image->next.value()) {
        const int32_t width = toDevice(int32_t(std::clamp<int64_t>(
                                           pixelsToTwips(2 * int64_t(image->hspace) + image->width), 0, INT32_MAX / 2)),
                                       false);
        const int32_t height = imageExtent(*this, *image);
        const int32_t left = image->alignRight ? m_textRect.xmax - width : m_textRect.xmin;
        const int32_t top = image->top + m_textRect.ymin - above;
        if (point.x > left && point.x < left + width && point.y > top && point.y < top + height)
            return image;
    }
    return nullptr;
}

void RichEdit::removeImageNodes(ImageTag* image)
{
    removeImageMask(image);
    SObject* const clip = image->loader.value();
    SObject* const parent = clip ? clip->parent.value() : nullptr;
    DisplayList* const list = parent ? parent->getDisplayList() : nullptr;
    image->loader = nullptr;
    if (!parent || !m_player)
        return;
    if (hasDisplayObject(clip))
        DisplayList::removeChild(m_player, clip, true);
    else if (list)
        list->removeObjectAtDepth(m_player, parent, clip->depth, nullptr);
}

void RichEdit::resetImageFlow()
{
    for (int32_t i = 0; i < m_paraFormats.count(); ++i)
        m_paraFormats.at(i)->resizeInsets(1);
    m_defaultParaFormat.resizeInsets(1);
    clearImagePlacements();
}

void RichEdit::repositionImages()
{
    if (!m_imageTags.value())
        return;
    const int32_t above = heightAboveScroll();
    for (ImageTag* image = m_imageTags.value(); image; image = image->next.value()) {
        positionImageY(image, above);
        positionImageX(image);
    }
}

void RichEdit::placeImagesAgain(bool remask)
{
    if (!m_imageTags.value())
        return;
    placeTrailingImages();
    repositionImages();
    if (!remask)
        return;
    for (ImageTag* image = m_imageTags.value(); image; image = image->next.value()) {
        if (image->width > 0 && image->height > 0 && image->loader.value() && (!image->isFile || image->attached))
            image->content = createImageMask(image, image->loader.value());
    }
}

void RichEdit::onImageLoaded(SObject* loadedNode, int32_t naturalWidth, int32_t naturalHeight)
{
    SObject* const node = m_displayNode.value();
    if (!loadedNode || !node)
        return;
    ImageTag* image = m_imageTags.value();
    while (image && !(image->isFile && image->loader.value() == loadedNode))
        image = image->next.value();
    if (!image)
        return;
    image->attached = true;
    if (image->width > 0 && image->height > 0) {
        // A sized image keeps its box; its content is scaled into it.
        image->content = createImageMask(image, loadedNode);
        if (naturalWidth > 0)
            loadedNode->setGeometryProperty(SObject::kXScaleProperty, double(image->width * 100 / naturalWidth));
        if (naturalHeight > 0)
            loadedNode->setGeometryProperty(SObject::kYScaleProperty, double(image->height * 100 / naturalHeight));
        loadedNode->setModified(1);
        return;
    }
    image->width = naturalWidth;
    image->height = naturalHeight;
    m_autoSizeDone = false;
    applyAutoSize();
    image->content = createImageMask(image, loadedNode);
    resetImageFlow();
    relayoutFrom(0, 0);
    m_lastMaxScrollV = calcMaxScrollV();
    notifyImageChange();
    placeImagesAgain(false);
    node->setModified(1);
    if (m_autoSize) {
        m_autoSizeDone = false;
        m_boundsChanged = true;
    }
}

namespace {

// The older engine's change notice of a field, queued for its parent clip.
constexpr int32_t kChangeNoticeKind = 19;

} // namespace

// The text moved around an image: a script-3 field sends its change event, a script-2
// field queues its change notice.
void RichEdit::notifyImageChange()
{
    SObject* const node = m_displayNode.value();
    if (!node)
        return;
    if (hasDisplayObject(node)) {
        sendTextFieldChange(node);
        return;
    }
    SObject* const parent = node->parent.value();
    DisplayTimeline* const parentClip = parent ? parent->timeline.value() : nullptr;
    if (ActionList* actions = m_player ? m_player->actions() : nullptr; actions && parentClip)
        actions->queueAction(*m_player, nullptr, 0, parentClip, kChangeNoticeKind, nullptr, nullptr, 0);
}

} // namespace vello
