// The glyph atlas of the GPU path: the 8-bit coverage images of the player's own glyph
// rasteriser packed into one 512 × 512 alpha texture, so that a run of glyphs draws as
// one batch of textured quads. The texture is 64 blocks of 64 × 64 texels; a block is
// formatted for one cell size (the smallest of 4 to 64 texels that holds the glyph) and
// fills row by row. When every block is taken, the block least recently allocated from is
// emptied and formatted for the size that needs room. A glyph above 64 texels enters no
// block: it is drawn alone through a texture of its own size (large mode, one such glyph
// at a time).
//
// A client draws one glyph by: `lookup`; on a miss `allocateCell` and `placeGlyph`; when
// no cell is had, draw the batch so far with `drawTexture()`, `makeRoom` and try again
// (giving up when that fails). A glyph is known by its identity; the atlas holds a
// reference on every glyph it keeps, through the rasteriser's `GlyphReferences`.
#pragma once

#include "render/gpu/GPUTextureInterface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace render {

class IGPUTextureRepOpengles2;

// The glyph rasteriser's reference counts of its images.
class GlyphReferences {
public:
    virtual ~GlyphReferences() = default;
    virtual void retainGlyph(const void* glyph) = 0;
    virtual void releaseGlyph(const void* glyph) = 0;
};

// One glyph image: rows of `width` coverage bytes.
struct GlyphPixels {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* pixels = nullptr;
};

struct GlyphCell {
    uint8_t blockIndex = 0;
    uint8_t cellIndex = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    // Null while the cell holds no glyph.
    const void* glyph = nullptr;
};

struct GlyphBlock {
    // Towards the newest block, and towards the oldest (in order of allocation from).
    GlyphBlock* next = nullptr;
    GlyphBlock* previous = nullptr;
    uint8_t blockIndex = 0;
    uint8_t cellSize = 0;
    uint8_t cellsPerRow = 0;
    uint32_t usedCells = 0;
    std::unique_ptr<GlyphCell[]> cells;
};

// The texture of the one glyph too large for the atlas; its GL texture lasts one use.
class LargeGlyphTexture final : public IGPUTextureInterface {
public:
    ~LargeGlyphTexture() override;

    // The glyph's pixels stay its owner's; null forgets it.
    void setGlyph(const GlyphPixels* glyph);

    bool bindTexture(IGPURenderInterface* renderInterface, int32_t unit, int32_t level) override;
    void unbindTexture(IGPURenderInterface* renderInterface, int32_t unit) override;
    void releaseTexture(IGPURenderInterface* renderInterface, bool keepName) override;
    int32_t getTextureWidth() const override { return m_glyph.width; }
    int32_t getTextureHeight() const override { return m_glyph.height; }
    uint32_t getTextureFlags(IGPURenderInterface*) const override { return 0; }

private:
    std::unique_ptr<IGPUTextureRepOpengles2> m_rep;
    IGPURenderInterface* m_renderInterface = nullptr;
    GlyphPixels m_glyph;
};

class GlyphImageCache final : public IGPUTextureInterface {
public:
    static constexpr int32_t kTextureSize = 512;
    static constexpr int32_t kBlockSize = 64;
    static constexpr int32_t kBlockCount = 64;
    static constexpr int32_t kBuckets = 1021;
    // The texture format of 8-bit alpha.
    static constexpr int32_t kAlphaFormat = 14;
    static constexpr int32_t kSizeCount = 11;
    static constexpr uint8_t kCellSizes[kSizeCount] = {4, 5, 7, 8, 9, 10, 12, 16, 21, 32, 64};

    // `references` may be null: then no glyph reference is given back on a flush.
    GlyphImageCache(IGPURenderInterface* renderInterface, GlyphReferences* references);
    ~GlyphImageCache() override;
    GlyphImageCache(const GlyphImageCache&) = delete;
    GlyphImageCache& operator=(const GlyphImageCache&) = delete;

    // The glyph's cell, the large cell (in large mode, for the large glyph), or null.
    // Lookups age no block.
    GlyphCell* lookup(const void* glyph);
    // A free cell for a glyph of that size, the large cell, or null when room must be made.
    GlyphCell* allocateCell(int32_t width, int32_t height);
    // Uploads the glyph into the cell (or hands it to the large texture) and keeps it;
    // false when the texture could not be had, and the glyph is not to be drawn.
    bool placeGlyph(GlyphCell* cell, const void* glyph, const GlyphPixels& pixels);
    // After the batch so far is drawn: room for a glyph of that size; false when none.
    bool makeRoom(int32_t width, int32_t height);
    bool isLargeCell(const GlyphCell* cell) const { return cell == &m_largeCell; }
    // In texels; (0, 0) for the large cell.
    std::pair<int32_t, int32_t> cellPosition(const GlyphCell* cell) const;
    std::pair<int32_t, int32_t> cellSize(const GlyphCell* cell) const;
    // What the current batch draws with.
    IGPUTextureInterface* drawTexture();
    // Gives the glyph's cell up, when it has one.
    void forgetGlyph(const void* glyph);
    // Forgets every glyph and block; the texture's texels are left to be overwritten.
    void flush();

    bool bindTexture(IGPURenderInterface* renderInterface, int32_t unit, int32_t level) override;
    void unbindTexture(IGPURenderInterface* renderInterface, int32_t unit) override;
    void releaseTexture(IGPURenderInterface* renderInterface, bool keepName) override;
    int32_t getTextureWidth() const override { return kTextureSize; }
    int32_t getTextureHeight() const override { return kTextureSize; }
    uint32_t getTextureFlags(IGPURenderInterface*) const override { return 0; }

    // What the tests read.
    int32_t blockCount() const { return m_blockCount; }
    bool largeMode() const { return m_largeMode; }
    const GlyphBlock* newestBlock() const { return m_newest; }
    const GlyphBlock* oldestBlock() const { return m_oldest; }
    static int32_t sizeIndexFor(int32_t extent);
    static int32_t cellsPerRowOf(int32_t cellSize) { return kBlockSize / cellSize; }

private:
    using Bucket = std::vector<std::pair<const void*, GlyphCell*>>;
    Bucket& bucketOf(const void* glyph);
    void unlink(GlyphBlock* block);
    void makeNewest(GlyphBlock* block);
    void forgetBlockGlyphs(GlyphBlock* block);
    void releaseLargeGlyph();
    // Formats the block for the size and makes it that size's current block.
    bool formatBlock(GlyphBlock* block, int32_t sizeIndex);

    IGPURenderInterface* m_renderInterface;
    GlyphReferences* m_references;
    GlyphBlock* m_newest = nullptr;
    GlyphBlock* m_oldest = nullptr;
    std::array<GlyphBlock*, kSizeCount> m_currentBlocks{};
    int32_t m_blockCount = 0;
    std::unique_ptr<GlyphBlock[]> m_blocks;
    std::unique_ptr<IGPUTextureRepOpengles2> m_rep;
    bool m_largeMode = false;
    bool m_largeGlyphPlaced = false;
    int32_t m_largeWidth = 0;
    int32_t m_largeHeight = 0;
    const void* m_largeGlyph = nullptr;
    std::unique_ptr<LargeGlyphTexture> m_largeTexture;
    GlyphCell m_largeCell;
    std::unique_ptr<Bucket[]> m_cellsByGlyph;
};

} // namespace render
