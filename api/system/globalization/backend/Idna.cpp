#include "api/system/globalization/backend/Idna.h"

#include <array>
#include <cstring>

namespace globalization {

namespace {

// The preparation tables. They are small on purpose: most characters pass unchanged.
struct Mapping {
    char32_t from;
    uint8_t count;
    char32_t to[4];
};
constexpr Mapping kMappings[] = {
    {0x0041, 1, {0x0061}},
    {0x00A0, 1, {0x0020}},
};

struct Decomposition {
    char32_t from;
    uint8_t count;
    char32_t to[4];
};
constexpr Decomposition kDecompositions[] = {
    {0x00A0, 1, {0x0020}},
};
constexpr int kMaxDecompositionDepth = 20;

// The composition table holds no pairs; Hangul composes algorithmically.
struct Composition {
    char32_t first;
    char32_t second;
    char32_t composite;
};
constexpr std::array<Composition, 0> kCompositions{};

// Hangul syllables and their jamo.
constexpr char32_t kSBase = 0xAC00;
constexpr char32_t kLBase = 0x1100;
constexpr char32_t kVBase = 0x1161;
constexpr char32_t kTBase = 0x11A7;
constexpr char32_t kLCount = 19;
constexpr char32_t kVCount = 21;
constexpr char32_t kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount;
constexpr char32_t kSCount = kLCount * kNCount;

constexpr char32_t kRightToLeft = 0x05BE;

int combiningClass(char32_t c)
{
    return c == 0x0300 ? 230 : 0;
}

bool isSeparator(char16_t unit)
{
    return unit == 0x002E || unit == 0x3002 || unit == 0xFF0E || unit == 0xFF61;
}

bool isLeftToRight(char32_t c)
{
    return (c >= 0x41 && c <= 0x5A) || (c >= 0x80 && c <= 0xA0);
}

bool isNonLdh(char32_t c)
{
    return c <= 0x2C || c == 0x2E || c == 0x2F || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60)
        || (c >= 0x7B && c <= 0x7F);
}

// The canonically ordered code points of the normalisation step, at most 256.
class NormalBuffer {
public:
    // False when the code point would be one too many.
    bool insert(char32_t c)
    {
        if (m_count == kIdnaMaxNormalised)
            return false;
        const int cc = combiningClass(c);
        int32_t at = m_count;
        if (cc != 0) {
            while (at > 0 && combiningClass(m_points[at - 1]) > cc)
                --at;
        }
        std::memmove(m_points + at + 1, m_points + at, sizeof(char32_t) * size_t(m_count - at));
        m_points[at] = c;
        ++m_count;
        return true;
    }

    void compose();

    const char32_t* points() const { return m_points; }
    int32_t count() const { return m_count; }

private:
    char32_t m_points[kIdnaMaxNormalised];
    int32_t m_count = 0;
};

// The composite of a starter and a following code point, or 0.
char32_t composePair(char32_t first, char32_t second)
{
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount)
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase
        && second < kTBase + kTCount)
        return first + (second - kTBase);
    for (const Composition& row : kCompositions) {
        if (row.first == first && row.second == second)
            return row.composite;
    }
    return 0;
}

void NormalBuffer::compose()
{
    if (m_count == 0)
        return;
    int32_t starterAt = 0;
    // A first code point that is not a starter blocks composition until the next starter.
    int lastClass = combiningClass(m_points[0]) == 0 ? 0 : 256;
    int32_t kept = 1;
    for (int32_t at = 1; at < m_count; ++at) {
        const char32_t c = m_points[at];
        const int cc = combiningClass(c);
        const char32_t composite = lastClass == 256 ? 0 : composePair(m_points[starterAt], c);
        if (composite && (lastClass == 0 || lastClass < cc)) {
            m_points[starterAt] = composite;
            continue;
        }
        if (cc == 0)
            starterAt = kept;
        lastClass = cc;
        m_points[kept++] = c;
    }
    m_count = kept;
}

// Decomposes one code point fully into the buffer; false when it overflows.
bool decomposeInto(char32_t c, NormalBuffer& buffer, int depth)
{
    if (c >= kSBase && c < kSBase + kSCount) {
        const char32_t index = c - kSBase;
        if (!buffer.insert(kLBase + index / kNCount) || !buffer.insert(kVBase + (index % kNCount) / kTCount))
            return false;
        const char32_t trailing = kTBase + index % kTCount;
        return trailing == kTBase || buffer.insert(trailing);
    }
    if (depth < kMaxDecompositionDepth) {
        for (const Decomposition& row : kDecompositions) {
            if (row.from != c)
                continue;
            for (uint8_t index = 0; index < row.count; ++index) {
                if (!decomposeInto(row.to[index], buffer, depth + 1))
                    return false;
            }
            return true;
        }
    }
    return buffer.insert(c);
}

char punycodeDigit(uint32_t digit)
{
    return digit < 26 ? char('a' + digit) : char('0' + digit - 26);
}

uint32_t adaptBias(uint32_t delta, uint32_t points, bool first)
{
    constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

} // namespace

int32_t nameprep(const char16_t* units, int32_t unitCount, char32_t* codePoints, int32_t* codePointCount,
                 char32_t* badCodePoint)
{
    if (!units || !codePoints || !codePointCount || !badCodePoint || unitCount <= 0)
        return kIdnaBadArguments;
    if (unitCount > kIdnaMaxLabelUnits)
        return kIdnaTooLong;

    // Code points from the units; each maps to at most four.
    char32_t mapped[kIdnaMaxLabelUnits * 4];
    int32_t mappedCount = 0;
    for (int32_t at = 0; at < unitCount; ++at) {
        char32_t c = units[at];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c > 0xDBFF || at + 1 >= unitCount || units[at + 1] < 0xDC00 || units[at + 1] > 0xDFFF)
                return kIdnaUnpairedSurrogate;
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++at] - 0xDC00);
        }
        const Mapping* mapping = nullptr;
        for (const Mapping& row : kMappings) {
            if (row.from == c)
                mapping = &row;
        }
        if (!mapping) {
            mapped[mappedCount++] = c;
            continue;
        }
        for (uint8_t index = 0; index < mapping->count; ++index)
            mapped[mappedCount++] = mapping->to[index];
    }
    if (mappedCount == 0)
        return kIdnaMappedToNothing;

    NormalBuffer normal;
    for (int32_t at = 0; at < mappedCount; ++at) {
        if (mapped[at] == 0)
            return kIdnaZeroCodePoint;
        if (!decomposeInto(mapped[at], normal, 0))
            return kIdnaNormalisedTooLong;
    }
    normal.compose();

    bool rightToLeft = false;
    bool leftToRight = false;
    for (int32_t at = 0; at < normal.count(); ++at) {
        const char32_t c = normal.points()[at];
        if (c > 0x10FFFF)
            return kIdnaBeyondUnicode;
        if (c >= 0x80 && c <= 0xA0) {
            *badCodePoint = c;
            return kIdnaProhibited;
        }
        rightToLeft |= c == kRightToLeft;
        leftToRight |= isLeftToRight(c);
    }
    if (rightToLeft) {
        if (normal.points()[0] != kRightToLeft || normal.points()[normal.count() - 1] != kRightToLeft)
            return kIdnaRightToLeftEnds;
        if (leftToRight)
            return kIdnaMixedDirections;
    }
    if (normal.count() > *codePointCount)
        return kIdnaTooLong;
    std::memcpy(codePoints, normal.points(), sizeof(char32_t) * size_t(normal.count()));
    *codePointCount = normal.count();
    return kIdnaOk;
}

int32_t punycodeEncode(int32_t codePointCount, const char32_t* codePoints, int32_t* outputLength, char* output)
{
    constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kInitialBias = 72, kInitialN = 0x80;
    constexpr uint32_t kMaxInt = 0xFFFFFFFF;
    if (!codePoints || !outputLength || !output || codePointCount < 0)
        return kIdnaBadArguments;
    const int32_t room = *outputLength < kIdnaMaxEncodedLabel ? *outputLength : kIdnaMaxEncodedLabel;
    int32_t out = 0;
    for (int32_t at = 0; at < codePointCount; ++at) {
        if (codePoints[at] < kInitialN) {
            if (out >= room)
                return kIdnaBadArguments;
            output[out++] = char(codePoints[at]);
        }
    }
    const uint32_t basic = uint32_t(out);
    uint32_t handled = basic;
    if (basic > 0) {
        if (out >= room)
            return kIdnaBadArguments;
        output[out++] = '-';
    }
    uint32_t n = kInitialN;
    uint32_t delta = 0;
    uint32_t bias = kInitialBias;
    while (handled < uint32_t(codePointCount)) {
        // The smallest code point not handled yet.
        uint32_t next = kMaxInt;
        for (int32_t at = 0; at < codePointCount; ++at) {
            if (codePoints[at] >= n && codePoints[at] < next)
                next = codePoints[at];
        }
        if (next - n > (kMaxInt - delta) / (handled + 1))
            return kIdnaTooLong;
        delta += (next - n) * (handled + 1);
        n = next;
        for (int32_t at = 0; at < codePointCount; ++at) {
            if (codePoints[at] < n && ++delta == 0)
                return kIdnaTooLong;
            if (codePoints[at] != n)
                continue;
            uint32_t q = delta;
            for (uint32_t k = kBase;; k += kBase) {
                if (out >= room)
                    return kIdnaBadArguments;
                const uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
                if (q < t)
                    break;
                output[out++] = punycodeDigit(t + (q - t) % (kBase - t));
                q = (q - t) / (kBase - t);
            }
            output[out++] = punycodeDigit(q);
            bias = adaptBias(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    *outputLength = out;
    return kIdnaOk;
}

int32_t idnaConvertLabel(const char16_t* units, int32_t unitCount, char* output, int32_t* outputSize)
{
    if (!units || !output || !outputSize || unitCount <= 0 || *outputSize <= 0)
        return kIdnaBadArguments;
    if (unitCount > kIdnaMaxLabelUnits || *outputSize <= 255)
        return kIdnaTooLong;

    char32_t points[kIdnaMaxLabelCodePoints];
    int32_t count = 0;
    bool ascii = true;
    for (int32_t at = 0; at < unitCount; ++at)
        ascii &= units[at] <= 0x7F;
    if (ascii) {
        for (int32_t at = 0; at < unitCount; ++at)
            points[count++] = units[at];
    } else {
        count = kIdnaMaxLabelCodePoints;
        char32_t bad = 0;
        if (const int32_t error = nameprep(units, unitCount, points, &count, &bad))
            return error;
    }

    for (int32_t at = 0; at < count; ++at) {
        if (isNonLdh(points[at]))
            return kIdnaNonLdh;
    }
    if (points[0] == '-' || points[count - 1] == '-')
        return kIdnaHyphenAtEnd;

    bool plain = true;
    for (int32_t at = 0; at < count; ++at)
        plain &= points[at] <= 0x7F;
    int32_t length = 0;
    if (plain) {
        for (int32_t at = 0; at < count; ++at)
            output[length++] = char(points[at]);
    } else {
        if (count >= 4 && points[0] == 'x' && points[1] == 'n' && points[2] == '-' && points[3] == '-')
            return kIdnaAlreadyEncoded;
        char encoded[kIdnaMaxEncodedLabel];
        int32_t encodedLength = sizeof(encoded);
        if (const int32_t error = punycodeEncode(count, points, &encodedLength, encoded))
            return error;
        static constexpr char kPrefix[] = "xn--";
        constexpr int32_t kPrefixLength = sizeof(kPrefix) - 1;
        if (kPrefixLength + encodedLength > kIdnaMaxEncodedLabel)
            return kIdnaTooLong;
        std::memcpy(output, kPrefix, kPrefixLength);
        std::memcpy(output + kPrefixLength, encoded, size_t(encodedLength));
        length = kPrefixLength + encodedLength;
    }
    if (length < 1 || length > kIdnaMaxLabelBytes)
        return kIdnaLabelLength;
    *outputSize = length;
    return kIdnaOk;
}

int32_t idnaConvertHost(const char16_t* text, int32_t unitCount, char* output, int32_t* outputSize)
{
    if (!text || !output || !outputSize || unitCount <= 0 || *outputSize <= 0)
        return kIdnaBadArguments;
    if (unitCount > kIdnaMaxHostUnits || *outputSize < kIdnaMaxHostBytes)
        return kIdnaTooLong;

    int32_t written = 0;
    int32_t labelStart = 0;
    for (int32_t at = 0; at <= unitCount; ++at) {
        const bool end = at == unitCount;
        if (!end && !isSeparator(text[at])) {
            if (at - labelStart + 1 > kIdnaMaxLabelUnits)
                return kIdnaTooLong;
            continue;
        }
        if (at > labelStart) {
            char label[kIdnaMaxEncodedLabel];
            int32_t labelLength = sizeof(label);
            if (const int32_t error = idnaConvertLabel(text + labelStart, at - labelStart, label, &labelLength))
                return error;
            if (written + labelLength > kIdnaMaxHostBytes)
                return kIdnaTooLong;
            std::memcpy(output + written, label, size_t(labelLength));
            written += labelLength;
        }
        if (!end) {
            if (written + 1 > kIdnaMaxHostBytes)
                return kIdnaTooLong;
            output[written++] = '.';
        }
        labelStart = at + 1;
    }
    *outputSize = written;
    return kIdnaOk;
}

int32_t idnaHostToAscii(const char16_t* text, int32_t unitCount, char* output, int32_t* outputSize,
                        int32_t* error)
{
    if (!text || !output || !outputSize || !error || *outputSize <= 255 || unitCount <= 0)
        return kIdnaBadArguments;
    std::memset(output, 0, size_t(*outputSize));
    *error = kIdnaOk;
    // The host is written to the caller's room only when the whole of it converted.
    char host[kIdnaMaxHostBytes];
    int32_t length = *outputSize < kIdnaMaxHostBytes ? *outputSize : kIdnaMaxHostBytes;
    if (const int32_t code = idnaConvertHost(text, unitCount, host, &length)) {
        *error = code;
        return kIdnaFailed;
    }
    std::memcpy(output, host, size_t(length));
    *outputSize = length;
    return kIdnaOk;
}

} // namespace globalization
