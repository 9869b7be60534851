// Font sources and table readers.
//
// A font source hands out a font's tables by tag; the memory kind here serves fonts
// held as bytes (a movie's embedded fonts, the built-in font). A table reader reads one
// table, or one byte range, as big-endian values: a reader on a source fetches the bytes
// on first use, and every read is checked against the length the source gave. Offsets
// are taken in 64 bits, so an offset and count read from a font can be added without
// wrapping before the check.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"

#include <cstdint>

namespace cts {

struct FontSource;
struct TableReader;

constexpr uint32_t tableTag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d));
}

enum FontSourceKind : uint32_t {
    kFontSourceMemory = 0,
    kFontSourceSystem = 1,
};

// The interface every kind of source fills in. `face` is the font record's client word:
// the memory kind reads it as the face index inside a collection.
struct FontSource {
    uint32_t kind = kFontSourceMemory;
    uint32_t reserved = 0;
    // No source of this system sets it; a source that did would be refused readers.
    uint32_t loadBracket = 0;
    // The bytes of table `tag` and their length; null when the table is absent.
    const uint8_t* (*tableData)(ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag,
                                uint32_t* length) = nullptr;
    uint32_t (*hasTable)(ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag) = nullptr;
    uint32_t (*tableLength)(ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag) = nullptr;
    // A new reader of the table, null when it is absent.
    TableReader* (*openTable)(Allocator* allocator, ErrorCell* err, FontSource* source, uint32_t face,
                              uint32_t tag) = nullptr;
    void (*purge)(FontSource* source) = nullptr;
    void (*destroy)(FontSource* source) = nullptr;
};

inline uint32_t fontSourceKindOf(const FontSource* source)
{
    return source->kind;
}

// The memory kind: the bytes stay the owner's and must outlive every reader on them.
struct MemoryFontSource : FontSource {
    Allocator* allocator = nullptr;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // 1 when the bytes are a 'ttcf' collection.
    uint32_t isCollection = 0;
};

// The table directory of one face.
struct SfntHeader {
    uint32_t fontCount = 0;
    uint32_t faceIndex = 0;
    // 0x00010000, 'OTTO', 'true' or 'typ1'; 0 for anything else.
    uint32_t kind = 0;
    uint32_t directoryOffset = 0;
    uint32_t tableCount = 0;
    uint32_t isCollection = 0;
};

struct TableRecord {
    uint32_t tag = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Bounds-checked reads of a source's raw bytes, for the header and directory.
using SourceReadU16 = uint16_t (*)(ErrorCell* err, FontSource* source, uint64_t offset);
using SourceReadU32 = uint32_t (*)(ErrorCell* err, FontSource* source, uint64_t offset);

SfntHeader readSfntHeader(ErrorCell* err, FontSource* source, SourceReadU16 readU16, SourceReadU32 readU32,
                          uint32_t face);
// The first record of `tag` in the face's directory; all zeros when absent.
TableRecord findTableRecord(ErrorCell* err, FontSource* source, SourceReadU16 readU16, SourceReadU32 readU32,
                            uint32_t collectionFlag, uint32_t face, uint32_t tag);

// A memory source over `bytes` (the kind word is 0 at every call site); `fontCountOut`,
// when given, receives the header's font count. Null on failure.
FontSource* fontSourceFromMemory(Allocator* allocator, ErrorCell* err, const uint8_t* bytes, uint32_t length,
                                 uint32_t kindWord, uint32_t* fontCountOut);
// The memory source over the built-in last-resort font; null, and nothing done, when
// `err` already holds an error.
FontSource* createBuiltinFontSource(Allocator* allocator, ErrorCell* err);
// The built-in font's bytes.
const uint8_t* builtinFontData();
uint32_t builtinFontLength();

const uint8_t* memoryTableData(ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag, uint32_t* length);
uint32_t memoryHasTable(ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag);
uint32_t memoryTableLength(ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag);
TableReader* memoryOpenTable(Allocator* allocator, ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag);
void memorySourcePurge(FontSource* source);
void memorySourceDestroy(FontSource* source);

// A range of a table pinned for direct reading: `length` and `offset` in, `data`,
// `base` and the granted `length` out.
struct TableSpan {
    const uint8_t* data = nullptr;
    // In: wanted, -1 for up to the end. Out: granted.
    int64_t length = -1;
    uint64_t offset = 0;
    const uint8_t* base = nullptr;
};

struct TableReader {
    // Null for a reader over bytes already in memory.
    FontSource* source = nullptr;
    uint32_t client = 0;
    uint32_t tag = 0;
    Allocator* allocator = nullptr;
    // Null until fetched.
    const uint8_t* data = nullptr;
    // -1 until known.
    int64_t size = -1;
    uint32_t pins = 0;

    // Frees the reader.
    void release();

    // Each read of n bytes at `offset` needs offset + n <= length; a failed read records
    // the reader's code and answers 0.
    uint8_t readU8(ErrorCell* err, uint64_t offset);
    int8_t readS8(ErrorCell* err, uint64_t offset);
    uint16_t readU16(ErrorCell* err, uint64_t offset);
    int16_t readS16(ErrorCell* err, uint64_t offset);
    uint32_t readU24(ErrorCell* err, uint64_t offset);
    uint32_t readU32(ErrorCell* err, uint64_t offset);
    int32_t readS32(ErrorCell* err, uint64_t offset);

    // Pins `span`'s range: a wanted length longer than the rest of the table is cut to
    // it; a start past the end is refused. False when nothing was granted.
    bool acquireSpan(ErrorCell* err, TableSpan* span);
    void releaseSpan(TableSpan* span);
    // A reader on a source drops its bytes; the next read fetches them again.
    void forgetData();
    // The table's length, asked of the source on first use; 0 when unknown.
    int64_t length(ErrorCell* err);

private:
    bool fetch(ErrorCell* err);
    const uint8_t* at(ErrorCell* err, uint64_t offset, uint32_t bytes, uint32_t code);
};

// A reader over bytes already in memory (the subtables of a character map).
TableReader* tableReaderOverMemory(Allocator* allocator, ErrorCell* err, const uint8_t* data, int64_t length);

// Releases a reader; null is ignored.
inline void releaseReader(TableReader*& reader)
{
    if (reader)
        reader->release();
    reader = nullptr;
}

} // namespace cts
