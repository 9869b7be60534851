// The reader of a font's 'CFF ' table: its header, the Name, Top DICT, String and Global
// Subr INDEXes, the Top DICT, and either the Private DICT with its local subroutines
// (name-keyed fonts) or the FDArray and FDSelect (CID-keyed fonts). Glyphs are addressed
// by glyph id alone: charset and Encoding are not read. The charstring interpreter takes
// glyph programs, subroutines and hinting values from the record.
//
// Numbers live on an operand stack of 48 entries, each a 32-bit value with a kind (a
// 16.16 value, a 2.30 fraction or an integer) and converted as they are read. Every read
// of the table goes through its bounds-checked reader; errors land in the caller's cell.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"
#include "text/layout/FontSource.h"

#include <cstdint>

namespace cts {

// Big-endian reads at a running offset of the table.
struct CFFCursor {
    TableReader* reader = nullptr;
    ErrorCell* err = nullptr;
    uint64_t offset = 0;

    uint8_t readU8()
    {
        const uint8_t value = reader->readU8(err, offset);
        offset += 1;
        return value;
    }
    uint16_t readU16()
    {
        const uint16_t value = reader->readU16(err, offset);
        offset += 2;
        return value;
    }
    uint32_t readU32()
    {
        const uint32_t value = reader->readU32(err, offset);
        offset += 4;
        return value;
    }
    // An unsigned value of `bytes` (1 to 4) bytes.
    uint32_t readN(uint32_t bytes);
};

enum CFFNumberKind : uint8_t {
    kCFFFixed = 0,
    kCFFFraction = 1,
    kCFFInteger = 2,
};

struct CFFOperandStack {
    static constexpr uint32_t kCapacity = 48;

    ErrorCell* err = nullptr;
    uint32_t count = 0;
    int32_t values[kCapacity] = {};
    uint8_t kinds[kCapacity] = {};

    void clear() { count = 0; }
    void push(int32_t value, CFFNumberKind kind);
    int32_t popFixed();
    int32_t popFraction();
    int32_t popInteger();
    // Entry `index` counted from the bottom, converted.
    int32_t fixedAt(uint32_t index);
    int32_t integerAt(uint32_t index);
    // Drops the top `n` entries.
    void drop(uint32_t n);
};

// A value of either kind as 16.16, 2.30 or an integer (integers only from integers).
int32_t cffAsFixed(int32_t value, uint8_t kind);
int32_t cffAsFraction(int32_t value, uint8_t kind);

struct CFFIndex {
    uint32_t count = 0;
    uint32_t offSize = 0;
    // Where the offset array starts.
    uint64_t offsets = 0;
    // Where the data starts, minus one: offsets count from 1.
    uint64_t dataBase = 0;
};

struct CFFElement {
    uint64_t start = 0;
    uint32_t length = 0;
};

// Delta arrays keep at most these many values.
constexpr uint32_t kCFFMaxBlueValues = 14;
constexpr uint32_t kCFFMaxOtherBlues = 10;
constexpr uint32_t kCFFMaxStemSnap = 12;

struct CFFBlueArray {
    uint32_t count = 0;
    int32_t values[kCFFMaxBlueValues] = {};
};

// The values of one Private DICT; 16.16 unless said otherwise.
struct CFFPrivate {
    CFFIndex subrs;
    uint32_t hasSubrs = 0;
    int32_t defaultWidthX = 0;
    int32_t nominalWidthX = 0;
    // A string id.
    int32_t fontName = 0;
    int32_t paintType = 0;
    // Absolute values, in pairs.
    CFFBlueArray blueValues;
    CFFBlueArray otherBlues;
    CFFBlueArray familyBlues;
    CFFBlueArray familyOtherBlues;
    CFFBlueArray stemSnapH;
    CFFBlueArray stemSnapV;
    int32_t blueScale = 0;
    int32_t blueShift = 0;
    int32_t blueFuzz = 0;
    // -1 when absent.
    int32_t stdHW = 0;
    int32_t stdVW = 0;
};

struct CFFHeader {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t hdrSize = 0;
    uint32_t offSize = 0;
};

struct CFFFont {
    Allocator* allocator = nullptr;
    ErrorCell* err = nullptr;
    CFFCursor cursor;
    uint32_t cidKeyed = 0;

    // Top DICT; string ids are integers.
    int32_t version = 0;
    int32_t notice = 0;
    int32_t copyright = 0;
    int32_t fullName = 0;
    int32_t familyName = 0;
    int32_t weight = 0;
    int32_t isFixedPitch = 0;
    int32_t italicAngle = 0;
    int32_t underlinePosition = 0;
    int32_t underlineThickness = 0;
    // 2.30 fractions: the matrix in force and the Top DICT's.
    int32_t fontMatrix[6] = {};
    int32_t topFontMatrix[6] = {};
    int32_t uniqueID = 0;
    int32_t fontBBox[4] = {};
    int32_t strokeWidth = 0;
    int32_t postScript = 0;
    int32_t baseFontName = 0;
    int32_t registry = 0;
    int32_t ordering = 0;
    int32_t supplement = 0;
    int32_t cidFontVersion = 0;
    int32_t cidFontRevision = 0;
    int32_t cidCount = 0;
    int32_t uidBase = 0;

    CFFHeader header;
    CFFIndex nameIndex;
    CFFIndex topDictIndex;
    CFFIndex stringIndex;
    CFFIndex globalSubrs;
    CFFIndex fdArray;
    CFFIndex charStrings;
    // Offsets from the table base; 0 when the DICT gave none.
    uint64_t charStringsOffset = 0;
    uint64_t fdSelectOffset = 0;
    uint64_t fdArrayOffset = 0;
    uint32_t hasCharStrings = 0;
    uint32_t hasFDSelect = 0;
    uint32_t hasFDArray = 0;
    uint32_t hasPrivate = 0;
    uint64_t privateOffset = 0;
    uint32_t privateSize = 0;
    // Relative to the Private DICT.
    uint64_t subrsOffset = 0;
    uint32_t hasSubrsOffset = 0;
    // -1 while none is selected.
    int32_t fontDict = -1;
    CFFPrivate priv;
    int32_t languageGroup = 0;
    uint64_t tableBase = 0;

    CFFOperandStack stack;
};

// Opens the table under `cursor` (its reader stays the caller's); null with the cell set
// on failure.
CFFFont* cffOpen(Allocator* allocator, ErrorCell* err, const CFFCursor* cursor);
// Null is ignored.
void cffClose(CFFFont* font);

// Reads the INDEX at `offset` into `index`; answers the offset just past it.
uint64_t cffReadIndex(CFFFont* font, uint64_t offset, CFFIndex* index);
CFFElement cffIndexElement(CFFFont* font, const CFFIndex* index, uint32_t element);
// Interprets the DICT at [start, start + length).
void cffParseDict(CFFFont* font, uint64_t start, uint32_t length);
void cffResetPrivate(CFFFont* font);

// A real's nibbles from the cursor to the end nibble, as a mantissa (sign included) and
// a power of ten.
struct CFFReal {
    int64_t mantissa = 0;
    int32_t exponent = 0;
};
CFFReal cffParseReal(CFFFont* font, uint64_t end);
// The number a real stands for, of the kind that keeps it best.
void cffRealToNumber(CFFReal real, int32_t* value, CFFNumberKind* kind);

// Switches to the glyph's font dictionary in a CID-keyed font; 1 when it switched.
uint32_t cffSelectFontDict(CFFFont* font, uint32_t glyph);

inline uint32_t cffGlyphCount(const CFFFont* font)
{
    return font->charStrings.count;
}

inline const int32_t* cffFontMatrix(const CFFFont* font)
{
    return font->fontMatrix;
}

inline int32_t cffStdVW(const CFFFont* font)
{
    return font->priv.stdVW;
}

inline uint32_t cffHasThinHorizontalStems(const CFFFont* font)
{
    return font->priv.stdHW > 0 && int64_t(2) * font->priv.stdHW < font->priv.stdVW;
}

} // namespace cts
