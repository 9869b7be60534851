#include "text/layout/CFFFont.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

namespace cts {

namespace {

constexpr uint32_t kUnitDict = 0x2D;
constexpr uint32_t kUnitStack = 0x33;

constexpr int32_t kDefaultMatrixScale = 1073742; // 0.001 as 2.30
constexpr int32_t kDefaultBlueScale = 2597;      // 0.039625 as 16.16
constexpr int32_t kPrivateAbsent = -1;

int32_t saturate(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

void setDefaultMatrix(int32_t* matrix)
{
    const int32_t values[6] = {kDefaultMatrixScale, 0, 0, kDefaultMatrixScale, 0, 0};
    std::memcpy(matrix, values, sizeof values);
}

} // namespace

uint32_t CFFCursor::readN(uint32_t bytes)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        value = value << 8 | readU8();
    return value;
}

int32_t cffAsFixed(int32_t value, uint8_t kind)
{
    switch (kind) {
    case kCFFFraction:
        return int32_t((int64_t(value) + 0x2000) >> 14);
    case kCFFInteger:
        return saturate(int64_t(value) * 65536);
    default:
        return value;
    }
}

int32_t cffAsFraction(int32_t value, uint8_t kind)
{
    switch (kind) {
    case kCFFFixed:
        return saturate(int64_t(value) * (1 << 14));
    case kCFFInteger:
        return saturate(int64_t(value) * (int64_t(1) << 30));
    default:
        return value;
    }
}

void CFFOperandStack::push(int32_t value, CFFNumberKind kind)
{
    if (count == kCapacity) {
        const uint32_t site = kind == kCFFFraction ? 0x55 : kind == kCFFFixed ? 0x49 : 0x3D;
        setError(err, errorCode(site, kUnitStack, kErrorRange));
        return;
    }
    values[count] = value;
    kinds[count] = kind;
    ++count;
}

int32_t CFFOperandStack::popFixed()
{
    if (count == 0) {
        setError(err, errorCode(0x6F, kUnitStack, kErrorRange));
        return 0;
    }
    --count;
    return cffAsFixed(values[count], kinds[count]);
}

int32_t CFFOperandStack::popFraction()
{
    if (count == 0) {
        setError(err, errorCode(0x83, kUnitStack, kErrorRange));
        return 0;
    }
    --count;
    return cffAsFraction(values[count], kinds[count]);
}

int32_t CFFOperandStack::popInteger()
{
    if (count == 0 || kinds[count - 1] != kCFFInteger) {
        setError(err, errorCode(0x62, kUnitStack, kErrorRange));
        return 0;
    }
    --count;
    return values[count];
}

int32_t CFFOperandStack::fixedAt(uint32_t index)
{
    if (index >= count) {
        setError(err, errorCode(0xA3, kUnitStack, kErrorRange));
        return 0;
    }
    return cffAsFixed(values[index], kinds[index]);
}

int32_t CFFOperandStack::integerAt(uint32_t index)
{
    if (index >= count) {
        setError(err, errorCode(0xA3, kUnitStack, kErrorRange));
        return 0;
    }
    if (kinds[index] != kCFFInteger) {
        setError(err, errorCode(0x62, kUnitStack, kErrorRange));
        return 0;
    }
    return values[index];
}

void CFFOperandStack::drop(uint32_t n)
{
    if (n > count) {
        setError(err, errorCode(0xC3, kUnitStack, kErrorRange));
        count = 0;
        return;
    }
    count -= n;
}

void cffResetPrivate(CFFFont* font)
{
    font->priv = CFFPrivate{};
    font->priv.blueScale = kDefaultBlueScale;
    font->priv.blueShift = 7 << 16;
    font->priv.blueFuzz = 1 << 16;
    font->priv.stdHW = kPrivateAbsent;
    font->priv.stdVW = kPrivateAbsent;
}

uint64_t cffReadIndex(CFFFont* font, uint64_t offset, CFFIndex* index)
{
    *index = CFFIndex{};
    CFFCursor& cursor = font->cursor;
    cursor.offset = offset;
    index->count = cursor.readU16();
    if (index->count == 0 || *font->err)
        return cursor.offset;
    index->offSize = cursor.readU8();
    if (index->offSize < 1 || index->offSize > 4) {
        setError(font->err, errorCode(0x1F0, kUnitDict, kErrorBadTable));
        index->offSize = 1;
    }
    index->offsets = cursor.offset;
    index->dataBase = index->offsets + uint64_t(index->count + 1) * index->offSize - 1;
    cursor.offset = index->offsets + uint64_t(index->count) * index->offSize;
    const uint32_t last = cursor.readN(index->offSize);
    return index->dataBase + last;
}

CFFElement cffIndexElement(CFFFont* font, const CFFIndex* index, uint32_t element)
{
    CFFElement result;
    if (element >= index->count) {
        setError(font->err, errorCode(0x206, kUnitDict, kErrorBadTable));
        return result;
    }
    CFFCursor& cursor = font->cursor;
    cursor.offset = index->offsets + uint64_t(element) * index->offSize;
    const uint32_t first = cursor.readN(index->offSize);
    const uint32_t next = cursor.readN(index->offSize);
    if (*font->err)
        return result;
    // Offsets that run backwards name no bytes.
    if (next < first || first == 0) {
        setError(font->err, errorCode(0x207, kUnitDict, kErrorBadTable));
        return result;
    }
    result.start = index->dataBase + first;
    result.length = next - first;
    return result;
}

CFFReal cffParseReal(CFFFont* font, uint64_t end)
{
    // More mantissa digits than this would overflow 31 bits.
    constexpr int64_t kMantissaLimit = 214748363;
    constexpr int32_t kExponentLimit = 1000;
    CFFReal real;
    bool negative = false;
    bool point = false;
    bool inExponent = false;
    bool negativeExponent = false;
    bool dropping = false;
    bool first = true;
    int32_t exponent = 0;
    int32_t shift = 0;
    auto fail = [&] { setError(font->err, errorCode(0x2CF, kUnitDict, kErrorBadTable)); };
    CFFCursor& cursor = font->cursor;
    while (!*font->err) {
        if (cursor.offset >= end) {
            setError(font->err, errorCode(0x428, kUnitDict, kErrorBadTable));
            break;
        }
        const uint8_t byte = cursor.readU8();
        bool ended = false;
        for (uint8_t nibble : {uint8_t(byte >> 4), uint8_t(byte & 0xF)}) {
            if (nibble <= 9) {
                if (inExponent) {
                    exponent = exponent * 10 + nibble;
                    if (exponent > kExponentLimit)
                        exponent = kExponentLimit;
                } else if (real.mantissa <= kMantissaLimit && !dropping) {
                    real.mantissa = real.mantissa * 10 + nibble;
                    if (point)
                        --shift;
                } else {
                    if (!dropping && nibble > 4)
                        ++real.mantissa;
                    dropping = true;
                    if (!point)
                        ++shift;
                }
            } else if (nibble == 0xA) {
                if (point || inExponent)
                    fail();
                point = true;
            } else if (nibble == 0xB || nibble == 0xC) {
                if (inExponent)
                    fail();
                inExponent = true;
                negativeExponent = nibble == 0xC;
            } else if (nibble == 0xE) {
                if (!first)
                    fail();
                negative = true;
            } else if (nibble == 0xF) {
                ended = true;
                break;
            } else {
                fail();
            }
            first = false;
        }
        if (ended)
            break;
    }
    real.exponent = shift + (negativeExponent ? -exponent : exponent);
    if (negative)
        real.mantissa = -real.mantissa;
    return real;
}

void cffRealToNumber(CFFReal real, int32_t* value, CFFNumberKind* kind)
{
    using Wide = __int128;
    const bool negative = real.mantissa < 0;
    const Wide m = negative ? -Wide(real.mantissa) : Wide(real.mantissa);
    auto sign = [&](Wide v) { return negative ? -v : v; };
    auto saturated = [&](Wide v) {
        const Wide s = sign(v);
        return s > Wide(INT32_MAX) ? INT32_MAX : s < Wide(INT32_MIN) ? INT32_MIN : int32_t(s);
    };
    if (m == 0 || real.exponent < -18) {
        *value = 0;
        *kind = kCFFInteger;
        return;
    }
    if (real.exponent >= 0) {
        Wide whole = m;
        for (int32_t i = 0; i < real.exponent && whole <= Wide(INT32_MAX); ++i)
            whole *= 10;
        if (whole > 32767) {
            *value = saturated(whole);
            *kind = kCFFInteger;
        } else {
            *value = saturated(whole << 16);
            *kind = kCFFFixed;
        }
        return;
    }
    Wide divisor = 1;
    for (int32_t i = 0; i < -real.exponent; ++i)
        divisor *= 10;
    if (m > Wide(32767) * divisor) {
        *value = saturated((m + divisor / 2) / divisor);
        *kind = kCFFInteger;
        return;
    }
    const bool exactFixed = (m << 16) % divisor == 0;
    if (m < 2 * divisor && !exactFixed) {
        *value = saturated(((m << 30) + divisor / 2) / divisor);
        *kind = kCFFFraction;
        return;
    }
    *value = saturated(((m << 16) + divisor / 2) / divisor);
    *kind = kCFFFixed;
}

namespace {

// A delta array of at most `maximum` values from the stack, kept absolute.
void readDeltaArray(CFFFont* font, CFFBlueArray* array, uint32_t maximum)
{
    CFFOperandStack& stack = font->stack;
    const uint32_t taken = stack.count < maximum ? stack.count : maximum;
    array->count = taken;
    int64_t sum = 0;
    for (uint32_t i = 0; i < taken; ++i) {
        sum = saturate(sum + stack.fixedAt(i));
        array->values[i] = int32_t(sum);
    }
}

// The top `n` operands, bottom first, as integers or 16.16 values.
void topIntegers(CFFFont* font, int32_t* out, uint32_t n)
{
    for (uint32_t i = n; i-- > 0;)
        out[i] = font->stack.popInteger();
}

void topFixed(CFFFont* font, int32_t* out, uint32_t n)
{
    for (uint32_t i = n; i-- > 0;)
        out[i] = font->stack.popFixed();
}

int32_t topInteger(CFFFont* font)
{
    return font->stack.popInteger();
}

int32_t topFixedValue(CFFFont* font)
{
    return font->stack.popFixed();
}

uint64_t topOffset(CFFFont* font)
{
    const int32_t value = topInteger(font);
    if (value < 0) {
        setError(font->err, errorCode(0x42A, kUnitDict, kErrorBadTable));
        return 0;
    }
    return uint64_t(value);
}

void escapedOperator(CFFFont* font, uint8_t op)
{
    CFFPrivate& priv = font->priv;
    switch (op) {
    case 0: font->copyright = topInteger(font); break;
    case 1: font->isFixedPitch = topInteger(font); break;
    case 2: font->italicAngle = topFixedValue(font); break;
    case 3: font->underlinePosition = topFixedValue(font); break;
    case 4: font->underlineThickness = topFixedValue(font); break;
    case 5: priv.paintType = topInteger(font); break;
    case 6: {
        const int32_t type = topInteger(font);
        if (type != 2 && type != 3)
            setError(font->err, errorCode(0x33A, kUnitDict, kErrorBadTable));
        break;
    }
    case 7:
        for (uint32_t i = 6; i-- > 0;)
            font->fontMatrix[i] = font->stack.popFraction();
        break;
    case 8: font->strokeWidth = topFixedValue(font); break;
    case 9: priv.blueScale = topFixedValue(font); break;
    case 10: priv.blueShift = topFixedValue(font); break;
    case 11: priv.blueFuzz = topFixedValue(font); break;
    case 12: readDeltaArray(font, &priv.stemSnapH, kCFFMaxStemSnap); break;
    case 13: readDeltaArray(font, &priv.stemSnapV, kCFFMaxStemSnap); break;
    case 14: case 15: case 18: case 19: case 23: case 40: case 41: break;
    case 16:
        if (topInteger(font) != -1)
            setError(font->err, errorCode(0x3AD, kUnitDict, kErrorBadTable));
        break;
    case 17: font->languageGroup = topInteger(font); break;
    case 20: case 39: setError(font->err, errorCode(0x3A6, kUnitDict, kErrorBadTable)); break;
    case 21: font->postScript = topInteger(font); break;
    case 22: font->baseFontName = topInteger(font); break;
    case 24: setError(font->err, errorCode(0x3B6, kUnitDict, kErrorBadTable)); break;
    case 30: {
        int32_t ros[3];
        topIntegers(font, ros, 3);
        font->registry = ros[0];
        font->ordering = ros[1];
        font->supplement = ros[2];
        font->cidKeyed = 1;
        break;
    }
    case 31: font->cidFontVersion = topFixedValue(font); break;
    case 32: font->cidFontRevision = topFixedValue(font); break;
    case 33:
        if (topInteger(font) != 0)
            setError(font->err, errorCode(0x38B, kUnitDict, kErrorBadTable));
        break;
    case 34: font->cidCount = topInteger(font); break;
    case 35: font->uidBase = topInteger(font); break;
    case 36:
        font->fdArrayOffset = topOffset(font);
        font->hasFDArray = 1;
        break;
    case 37:
        font->fdSelectOffset = topOffset(font);
        font->hasFDSelect = 1;
        break;
    case 38: priv.fontName = topInteger(font); break;
    default: setError(font->err, errorCode(0x3D0, kUnitDict, kErrorBadTable)); break;
    }
}

void dictOperator(CFFFont* font, uint8_t op, uint64_t end)
{
    CFFPrivate& priv = font->priv;
    switch (op) {
    case 0: font->version = topInteger(font); break;
    case 1: font->notice = topInteger(font); break;
    case 2: font->fullName = topInteger(font); break;
    case 3: font->familyName = topInteger(font); break;
    case 4: font->weight = topInteger(font); break;
    case 5: topFixed(font, font->fontBBox, 4); break;
    case 6: readDeltaArray(font, &priv.blueValues, kCFFMaxBlueValues); break;
    case 7: readDeltaArray(font, &priv.otherBlues, kCFFMaxOtherBlues); break;
    case 8: readDeltaArray(font, &priv.familyBlues, kCFFMaxBlueValues); break;
    case 9: readDeltaArray(font, &priv.familyOtherBlues, kCFFMaxOtherBlues); break;
    case 10: priv.stdHW = topFixedValue(font); break;
    case 11: priv.stdVW = topFixedValue(font); break;
    case 12:
        if (font->cursor.offset >= end) {
            setError(font->err, errorCode(0x428, kUnitDict, kErrorBadTable));
            return;
        }
        escapedOperator(font, font->cursor.readU8());
        break;
    case 13: font->uniqueID = topInteger(font); break;
    case 14: case 15: case 16: break;
    case 17:
        font->charStringsOffset = topOffset(font);
        font->hasCharStrings = 1;
        break;
    case 18: {
        const uint64_t offset = topOffset(font);
        const int32_t size = topInteger(font);
        font->privateOffset = offset;
        font->privateSize = size < 0 ? 0 : uint32_t(size);
        font->hasPrivate = 1;
        break;
    }
    case 19:
        font->subrsOffset = topOffset(font);
        font->hasSubrsOffset = 1;
        break;
    case 20: priv.defaultWidthX = topFixedValue(font); break;
    case 21: priv.nominalWidthX = topFixedValue(font); break;
    default: setError(font->err, errorCode(0x41E, kUnitDict, kErrorBadTable)); break;
    }
    font->stack.clear();
}

} // namespace

void cffParseDict(CFFFont* font, uint64_t start, uint32_t length)
{
    CFFCursor& cursor = font->cursor;
    CFFOperandStack& stack = font->stack;
    const uint64_t end = start + length;
    cursor.offset = start;
    stack.clear();
    while (!*font->err && cursor.offset < end) {
        const uint8_t b0 = cursor.readU8();
        if (b0 >= 32 && b0 <= 246) {
            stack.push(int32_t(b0) - 139, kCFFInteger);
        } else if (b0 >= 247 && b0 <= 254) {
            if (cursor.offset >= end) {
                setError(font->err, errorCode(0x428, kUnitDict, kErrorBadTable));
                break;
            }
            const int32_t b1 = cursor.readU8();
            stack.push(b0 <= 250 ? (int32_t(b0) - 247) * 256 + b1 + 108 : -(int32_t(b0) - 251) * 256 - b1 - 108,
                       kCFFInteger);
        } else if (b0 == 28 || b0 == 29) {
            if (cursor.offset + (b0 == 28 ? 2 : 4) > end) {
                setError(font->err, errorCode(0x428, kUnitDict, kErrorBadTable));
                break;
            }
            const int32_t value = b0 == 28 ? int32_t(int16_t(cursor.readU16())) : int32_t(cursor.readU32());
            stack.push(value, kCFFInteger);
        } else if (b0 == 30) {
            const CFFReal real = cffParseReal(font, end);
            int32_t value = 0;
            CFFNumberKind kind = kCFFInteger;
            cffRealToNumber(real, &value, &kind);
            stack.push(value, kind);
        } else if (b0 <= 21) {
            dictOperator(font, b0, end);
        } else {
            setError(font->err, errorCode(0x41E, kUnitDict, kErrorBadTable));
        }
    }
    stack.clear();
}

namespace {

// The Private DICT the last DICT named, and its local subroutines.
void readPrivate(CFFFont* font)
{
    font->hasSubrsOffset = 0;
    cffParseDict(font, font->tableBase + font->privateOffset, font->privateSize);
    if (*font->err || !font->hasSubrsOffset)
        return;
    cffReadIndex(font, font->tableBase + font->privateOffset + font->subrsOffset, &font->priv.subrs);
    font->priv.hasSubrs = *font->err == 0;
}

} // namespace

CFFFont* cffOpen(Allocator* allocator, ErrorCell* err, const CFFCursor* cursor)
{
    void* block = allocateBytes(allocator, sizeof(CFFFont));
    if (!block) {
        setError(err, errorCode(0x2F0, kUnitDict, kErrorMemory));
        return nullptr;
    }
    CFFFont* font = new (block) CFFFont;
    font->allocator = allocator;
    font->err = err;
    font->cursor = *cursor;
    font->cursor.err = err;
    font->stack.err = err;
    font->tableBase = cursor->offset;
    setDefaultMatrix(font->fontMatrix);
    cffResetPrivate(font);
    font->fontDict = -1;

    CFFCursor& c = font->cursor;
    c.offset = font->tableBase;
    font->header.major = c.readU8();
    font->header.minor = c.readU8();
    font->header.hdrSize = c.readU8();
    font->header.offSize = c.readU8();
    if (!*err && font->header.major != 1)
        setError(err, errorCode(0xCC, kUnitDict, kErrorBadTable));

    if (!*err) {
        uint64_t next = cffReadIndex(font, font->tableBase + font->header.hdrSize, &font->nameIndex);
        if (!*err && font->nameIndex.count != 1)
            setError(err, errorCode(0xD5, kUnitDict, kErrorBadTable));
        if (!*err)
            next = cffReadIndex(font, next, &font->topDictIndex);
        if (!*err)
            next = cffReadIndex(font, next, &font->stringIndex);
        if (!*err)
            cffReadIndex(font, next, &font->globalSubrs);
    }
    if (!*err) {
        const CFFElement top = cffIndexElement(font, &font->topDictIndex, 0);
        if (!*err)
            cffParseDict(font, top.start, top.length);
        if (!*err && !font->hasCharStrings)
            setError(err, errorCode(0xE0, kUnitDict, kErrorBadTable));
        std::memcpy(font->topFontMatrix, font->fontMatrix, sizeof font->fontMatrix);
        if (!*err)
            cffReadIndex(font, font->tableBase + font->charStringsOffset, &font->charStrings);
    }
    if (!*err) {
        if (font->cidKeyed) {
            if (font->hasFDArray) {
                cffReadIndex(font, font->tableBase + font->fdArrayOffset, &font->fdArray);
                if (!*err && (font->fdArray.count < 1 || font->fdArray.count > 256))
                    setError(err, errorCode(0xF9, kUnitDict, kErrorBadTable));
            }
        } else if (!font->hasPrivate) {
            setError(err, errorCode(0x1DA, kUnitDict, kErrorBadTable));
        } else {
            readPrivate(font);
        }
    }
    if (*err) {
        cffClose(font);
        return nullptr;
    }
    return font;
}

void cffClose(CFFFont* font)
{
    if (!font)
        return;
    Allocator* allocator = font->allocator;
    font->~CFFFont();
    releaseBytes(allocator, font);
}

uint32_t cffSelectFontDict(CFFFont* font, uint32_t glyph)
{
    if (!font->cidKeyed || *font->err)
        return 0;
    CFFCursor& c = font->cursor;
    c.offset = font->tableBase + font->fdSelectOffset;
    const uint32_t format = c.readU8();
    int32_t fd = -1;
    if (format == 0) {
        c.offset += glyph;
        fd = c.readU8();
    } else if (format == 3) {
        const uint32_t ranges = c.readU16();
        uint32_t first = c.readU16();
        for (uint32_t i = 0; i < ranges && !*font->err; ++i) {
            const uint32_t rangeFd = c.readU8();
            const uint32_t next = c.readU16();
            if (glyph >= first && glyph < next) {
                fd = int32_t(rangeFd);
                break;
            }
            first = next;
        }
        if (fd < 0)
            setError(font->err, errorCode(0x160, kUnitDict, kErrorBadTable));
    } else {
        setError(font->err, errorCode(0x167, kUnitDict, kErrorBadTable));
    }
    if (*font->err) {
        font->fontDict = -1;
        return 0;
    }
    if (fd == font->fontDict)
        return 0;

    cffResetPrivate(font);
    std::memcpy(font->fontMatrix, font->topFontMatrix, sizeof font->fontMatrix);
    const CFFElement dict = cffIndexElement(font, &font->fdArray, uint32_t(fd));
    font->hasPrivate = 0;
    if (!*font->err)
        cffParseDict(font, dict.start, dict.length);
    if (!*font->err && font->hasPrivate)
        readPrivate(font);
    if (*font->err) {
        font->fontDict = -1;
        return 0;
    }
    font->fontDict = fd;
    return 1;
}

} // namespace cts
