// STAND-IN for the bitmap store: the bitmap core a bitmap character owns and the JPEG
// table state a movie keeps. It decodes nothing; the core only re-reads the tag header
// and the id from the character's range, as the real store does before decoding.
// The bitmap store replaces this file.
#pragma once

#include "render/software/RBitmapSource.h"

#include <cstdint>

namespace vello {

class SParser;
struct SCharacter;

class SBitmapCore final : public render::RBitmapSource {
public:
    // Constructed over a zero-filled block; reads the tag header at the character's range.
    explicit SBitmapCore(SCharacter* character);
    ~SBitmapCore() override = default;

    bool hasAlpha() const override { return transparent; }
    // Pixels can be had: the range holds a whole bitmap tag.
    bool hasPixels() const override { return tagCode != 0; }
    // Nothing is decoded: the renderer finds no pixel rectangle and paints nothing.
    int32_t format() const override { return render::kBitmap32; }
    void lock() override {}
    void unlock() override {}
    render::RBitmapPixels pixels() const override { return {}; }
    // Made ready for drawing; the real store starts decoding here.
    void prepareForDrawing() { ++preparations; }

    SCharacter* character = nullptr;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    // As re-read from the range (0 when the range holds no whole header and id).
    uint16_t tagCode = 0;
    uint16_t id = 0;
    bool transparent = false;
    int32_t preparations = 0;
};

// A new core for a bitmap character (plain allocator, zero-filled), and its release.
SBitmapCore* createBitmapCore(SCharacter* character);
void destroyBitmapCore(SBitmapCore* core);

// The JPEG decoder glue's shared table state of a movie.
struct JpegTableState {
    // The offset of the tables in the tag body and their length.
    int32_t tablesPos = 0;
    int32_t tablesLength = 0;
};

// A new zero-filled state, and its teardown.
JpegTableState* createJpegTableState();
void destroyJpegTableState(JpegTableState* state);
// Reads the tables from the parser's current tag body; false when they are rejected.
bool readJpegTables(JpegTableState* state, SParser& parser);

// What the stand-in reader answers: tests make it refuse the next bodies.
struct JpegTableReaderStandIn {
    int32_t refuseNext = 0;
    int32_t calls = 0;
};
JpegTableReaderStandIn& jpegTableReaderStandIn();

} // namespace vello
