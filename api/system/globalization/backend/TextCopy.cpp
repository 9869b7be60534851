#include "api/system/globalization/backend/TextCopy.h"

#include <cstring>

namespace globalization {

namespace {

template <typename Unit>
int32_t lengthOf(const Unit* text)
{
    int32_t length = 0;
    while (text[length])
        ++length;
    return length;
}

// Copies the first `n` units of `src` (all when n is -1 or past the end) to `dest` at
// `at`, the units before it kept.
template <typename Unit>
int32_t copyAt(Unit* dest, int32_t size, int32_t at, const Unit* src, int32_t n)
{
    if (!dest)
        return 0;
    if (!src) {
        if (size > 0)
            dest[0] = 0;
        return 0;
    }
    int32_t length = lengthOf(src);
    if (n >= 0 && n < length)
        length = n;
    if (size == 0)
        return at + length + 1;
    if (size < 0 || at >= size || length + 1 > size - at) {
        dest[0] = 0;
        return 0;
    }
    std::memmove(dest + at, src, size_t(length) * sizeof(Unit));
    dest[at + length] = 0;
    return at + length + 1;
}

template <typename Unit>
int32_t appendTo(Unit* dest, int32_t size, const Unit* src, int32_t n)
{
    if (!dest)
        return 0;
    // A size query cannot read a destination of no room: it answers the source's size.
    if (size == 0)
        return copyAt(dest, size, 0, src, n);
    // A full destination is one the copy does not fit: it is emptied like any other.
    int32_t used = 0;
    while (used < size && dest[used])
        ++used;
    return copyAt(dest, size, used, src, n);
}

} // namespace

int32_t textCopy(char* dest, int32_t size, const char* src)
{
    return copyAt(dest, size, 0, src, -1);
}

int32_t textCopyN(char* dest, int32_t size, const char* src, int32_t n)
{
    return copyAt(dest, size, 0, src, n);
}

int32_t textAppend(char* dest, int32_t size, const char* src)
{
    return appendTo(dest, size, src, -1);
}

int32_t textAppendN(char* dest, int32_t size, const char* src, int32_t n)
{
    return appendTo(dest, size, src, n);
}

int32_t utf16Copy(char16_t* dest, int32_t size, const char16_t* src)
{
    return copyAt(dest, size, 0, src, -1);
}

int32_t utf16CopyN(char16_t* dest, int32_t size, const char16_t* src, int32_t n)
{
    return copyAt(dest, size, 0, src, n);
}

int32_t utf16Append(char16_t* dest, int32_t size, const char16_t* src)
{
    return appendTo(dest, size, src, -1);
}

int32_t utf16AppendN(char16_t* dest, int32_t size, const char16_t* src, int32_t n)
{
    return appendTo(dest, size, src, n);
}

int32_t asciiToUtf16(const char* src, char16_t* dest, int32_t size)
{
    if (!src || !dest || size <= 0)
        return 0;
    int32_t written = 0;
    while (written < size - 1 && src[written]) {
        dest[written] = char16_t(uint8_t(src[written]));
        ++written;
    }
    dest[written] = 0;
    return written + 1;
}

int32_t utf16Length(const char16_t* text)
{
    return text ? lengthOf(text) : 0;
}

int32_t utf16LengthBounded(const char16_t* text, int32_t count)
{
    if (!text)
        return 0;
    int32_t length = 0;
    while ((count < 0 || length < count) && text[length])
        ++length;
    return length;
}

void asciiToUpper(char* text, int32_t n)
{
    for (int32_t at = 0; text && at < n; ++at) {
        if (text[at] >= 'a' && text[at] <= 'z')
            text[at] = char(text[at] - 'a' + 'A');
    }
}

void asciiToLower(char* text, int32_t n)
{
    for (int32_t at = 0; text && at < n; ++at) {
        if (text[at] >= 'A' && text[at] <= 'Z')
            text[at] = char(text[at] - 'A' + 'a');
    }
}

} // namespace globalization
