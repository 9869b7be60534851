#include "render/gpu/GlyphImageCache.h"

#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUTextureRep.h"

#include <algorithm>
#include <cstdint>

namespace render {

// ---- The large glyph's texture ----

LargeGlyphTexture::~LargeGlyphTexture()
{
    if (m_renderInterface)
        m_renderInterface->unregisterTexture(this);
    if (m_rep)
        m_rep->release(m_renderInterface, false);
}

void LargeGlyphTexture::setGlyph(const GlyphPixels* glyph)
{
    m_glyph = glyph ? *glyph : GlyphPixels{};
}

bool LargeGlyphTexture::bindTexture(IGPURenderInterface* renderInterface, int32_t unit, int32_t)
{
    if (!m_glyph.pixels || !renderInterface)
        return false;
    if (!m_renderInterface) {
        m_renderInterface = renderInterface;
        renderInterface->registerTexture(this);
    }
    if (!m_rep)
        m_rep = renderInterface->createTextureRep();
    if (!m_rep)
        return false;
    if (!m_rep->allocate(renderInterface, m_glyph.width, m_glyph.height, GlyphImageCache::kAlphaFormat))
        return false;
    if (!m_rep->upload(renderInterface, 0, 0, m_glyph.width, m_glyph.height, m_glyph.pixels, m_glyph.width,
                       GlyphImageCache::kAlphaFormat, nullptr))
        return false;
    return m_rep->bind(renderInterface, unit);
}

void LargeGlyphTexture::unbindTexture(IGPURenderInterface* renderInterface, int32_t unit)
{
    if (!m_rep)
        return;
    m_rep->unbind(renderInterface, unit);
    // The next large glyph is another: the texture goes after each use.
    m_rep->release(renderInterface, false);
}

void LargeGlyphTexture::releaseTexture(IGPURenderInterface* renderInterface, bool keepName)
{
    if (m_rep)
        m_rep->release(renderInterface, keepName);
}

// ---- The atlas ----

GlyphImageCache::GlyphImageCache(IGPURenderInterface* renderInterface, GlyphReferences* references)
    : m_renderInterface(renderInterface)
    , m_references(references)
    , m_cellsByGlyph(std::make_unique<Bucket[]>(kBuckets))
{
}

GlyphImageCache::~GlyphImageCache()
{
    for (int32_t i = 0; i < m_blockCount; ++i)
        forgetBlockGlyphs(&m_blocks[size_t(i)]);
    releaseLargeGlyph();
    m_largeTexture.reset();
    if (m_renderInterface)
        m_renderInterface->unregisterTexture(this);
    if (m_rep)
        m_rep->release(m_renderInterface, false);
}

int32_t GlyphImageCache::sizeIndexFor(int32_t extent)
{
    for (int32_t i = 0; i < kSizeCount; ++i) {
        if (extent <= kCellSizes[i])
            return i;
    }
    return -1;
}

GlyphImageCache::Bucket& GlyphImageCache::bucketOf(const void* glyph)
{
    return m_cellsByGlyph[(reinterpret_cast<uintptr_t>(glyph) >> 2) % kBuckets];
}

GlyphCell* GlyphImageCache::lookup(const void* glyph)
{
    if (m_largeMode)
        return glyph == m_largeGlyph && glyph ? &m_largeCell : nullptr;
    for (const auto& [held, cell] : bucketOf(glyph)) {
        if (held == glyph)
            return cell;
    }
    return nullptr;
}

void GlyphImageCache::unlink(GlyphBlock* block)
{
    if (block->previous)
        block->previous->next = block->next;
    else if (m_oldest == block)
        m_oldest = block->next;
    if (block->next)
        block->next->previous = block->previous;
    else if (m_newest == block)
        m_newest = block->previous;
    block->next = block->previous = nullptr;
}

void GlyphImageCache::makeNewest(GlyphBlock* block)
{
    if (m_newest == block)
        return;
    unlink(block);
    block->previous = m_newest;
    if (m_newest)
        m_newest->next = block;
    m_newest = block;
    if (!m_oldest)
        m_oldest = block;
}

bool GlyphImageCache::formatBlock(GlyphBlock* block, int32_t sizeIndex)
{
    const uint8_t cellSize = kCellSizes[sizeIndex];
    const auto perRow = uint8_t(cellsPerRowOf(cellSize));
    if (!block->cells || block->cellsPerRow != perRow)
        block->cells = std::make_unique<GlyphCell[]>(size_t(perRow) * perRow);
    block->cellSize = cellSize;
    block->cellsPerRow = perRow;
    block->usedCells = 0;
    m_currentBlocks[size_t(sizeIndex)] = block;
    makeNewest(block);
    return true;
}

GlyphCell* GlyphImageCache::allocateCell(int32_t width, int32_t height)
{
    const int32_t extent = std::max(width, height);
    if (extent > kBlockSize) {
        if (!m_largeMode || m_largeGlyphPlaced)
            return nullptr;
        m_largeWidth = width;
        m_largeHeight = height;
        return &m_largeCell;
    }
    if (m_largeMode || extent <= 0)
        return nullptr;
    const int32_t sizeIndex = sizeIndexFor(extent);
    GlyphBlock* block = m_currentBlocks[size_t(sizeIndex)];
    if (!block) {
        if (m_blockCount == kBlockCount)
            return nullptr;
        if (!m_blocks)
            m_blocks = std::make_unique<GlyphBlock[]>(kBlockCount);
        block = &m_blocks[size_t(m_blockCount)];
        block->blockIndex = uint8_t(m_blockCount);
        ++m_blockCount;
        formatBlock(block, sizeIndex);
    }
    makeNewest(block);
    GlyphCell& cell = block->cells[block->usedCells];
    cell = {block->blockIndex, uint8_t(block->usedCells), uint8_t(width), uint8_t(height), nullptr};
    ++block->usedCells;
    if (block->usedCells == uint32_t(block->cellsPerRow) * block->cellsPerRow)
        m_currentBlocks[size_t(sizeIndex)] = nullptr;
    return &cell;
}

bool GlyphImageCache::placeGlyph(GlyphCell* cell, const void* glyph, const GlyphPixels& pixels)
{
    if (!cell || !glyph)
        return false;
    if (isLargeCell(cell)) {
        if (!m_largeTexture)
            m_largeTexture = std::make_unique<LargeGlyphTexture>();
        m_largeGlyphPlaced = true;
        m_largeGlyph = glyph;
        m_largeTexture->setGlyph(&pixels);
        if (m_references)
            m_references->retainGlyph(glyph);
        return true;
    }
    if (!m_renderInterface)
        return false;
    if (!m_renderInterface->isTextureRegistered(this))
        m_renderInterface->registerTexture(this);
    if (!m_rep)
        m_rep = m_renderInterface->createTextureRep();
    if (!m_rep)
        return false;
    if (!m_rep->hasTexture() && !m_rep->allocate(m_renderInterface, kTextureSize, kTextureSize, kAlphaFormat))
        return false;
    const auto [x, y] = cellPosition(cell);
    if (!m_rep->upload(m_renderInterface, x, y, cell->width, cell->height, pixels.pixels, pixels.width, kAlphaFormat,
                       nullptr))
        return false;
    bucketOf(glyph).emplace_back(glyph, cell);
    cell->glyph = glyph;
    if (m_references)
        m_references->retainGlyph(glyph);
    return true;
}

void GlyphImageCache::releaseLargeGlyph()
{
    if (m_largeGlyph && m_references)
        m_references->releaseGlyph(m_largeGlyph);
    m_largeGlyph = nullptr;
    if (m_largeTexture)
        m_largeTexture->setGlyph(nullptr);
}

void GlyphImageCache::forgetBlockGlyphs(GlyphBlock* block)
{
    for (uint32_t i = 0; i < block->usedCells; ++i) {
        if (const void* glyph = block->cells[i].glyph)
            forgetGlyph(glyph);
    }
    block->usedCells = 0;
}

bool GlyphImageCache::makeRoom(int32_t width, int32_t height)
{
    const int32_t extent = std::max(width, height);
    if (extent > kBlockSize) {
        releaseLargeGlyph();
        m_largeMode = true;
        m_largeGlyphPlaced = false;
        m_largeWidth = m_largeHeight = 0;
        return true;
    }
    if (m_largeMode) {
        releaseLargeGlyph();
        m_largeMode = false;
    }
    if (m_blockCount < kBlockCount)
        return true;
    const int32_t sizeIndex = sizeIndexFor(std::max(extent, 1));
    if (m_currentBlocks[size_t(sizeIndex)])
        return true;
    GlyphBlock* oldest = m_oldest;
    if (!oldest)
        return false;
    unlink(oldest);
    for (GlyphBlock*& current : m_currentBlocks) {
        if (current == oldest)
            current = nullptr;
    }
    forgetBlockGlyphs(oldest);
    return formatBlock(oldest, sizeIndex);
}

std::pair<int32_t, int32_t> GlyphImageCache::cellPosition(const GlyphCell* cell) const
{
    if (!cell || isLargeCell(cell) || !m_blocks)
        return {0, 0};
    const GlyphBlock& block = m_blocks[cell->blockIndex];
    const int32_t blocksPerRow = kTextureSize / kBlockSize;
    const int32_t x = (cell->blockIndex % blocksPerRow) * kBlockSize + (cell->cellIndex % block.cellsPerRow) * block.cellSize;
    const int32_t y = (cell->blockIndex / blocksPerRow) * kBlockSize + (cell->cellIndex / block.cellsPerRow) * block.cellSize;
    return {x, y};
}

std::pair<int32_t, int32_t> GlyphImageCache::cellSize(const GlyphCell* cell) const
{
    if (!cell)
        return {0, 0};
    if (isLargeCell(cell))
        return {m_largeWidth, m_largeHeight};
    return {cell->width, cell->height};
}

IGPUTextureInterface* GlyphImageCache::drawTexture()
{
    if (m_largeMode)
        return m_largeTexture.get();
    return this;
}

void GlyphImageCache::forgetGlyph(const void* glyph)
{
    Bucket& bucket = bucketOf(glyph);
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->first != glyph)
            continue;
        it->second->glyph = nullptr;
        bucket.erase(it);
        if (m_references)
            m_references->releaseGlyph(glyph);
        return;
    }
}

void GlyphImageCache::flush()
{
    // Without the rasteriser nothing can be given back: everything stays as it is.
    if (!m_references)
        return;
    for (int32_t i = 0; i < m_blockCount; ++i) {
        GlyphBlock& block = m_blocks[size_t(i)];
        forgetBlockGlyphs(&block);
        block.cells.reset();
        block.next = block.previous = nullptr;
        block.cellsPerRow = 0;
    }
    m_newest = m_oldest = nullptr;
    m_currentBlocks.fill(nullptr);
    m_blockCount = 0;
    for (int32_t i = 0; i < kBuckets; ++i)
        m_cellsByGlyph[size_t(i)].clear();
}

bool GlyphImageCache::bindTexture(IGPURenderInterface* renderInterface, int32_t unit, int32_t)
{
    return m_rep && m_rep->bind(renderInterface, unit);
}

void GlyphImageCache::unbindTexture(IGPURenderInterface* renderInterface, int32_t unit)
{
    if (m_rep)
        m_rep->unbind(renderInterface, unit);
}

void GlyphImageCache::releaseTexture(IGPURenderInterface* renderInterface, bool keepName)
{
    if (m_rep)
        m_rep->release(renderInterface, keepName);
    flush();
}

} // namespace render
