#include "player/core/VelloFileString.h"

#include "player/core/CString.h"
#include "player/core/UtfConverters.h"

#include "memory/SystemAlloc.h"
#include "memory/TextConv.h"

#include <cstring>
#include <string>
#include <string_view>

namespace vello {

namespace {

char* heapCopy(const std::string& text)
{
    return duplicateChars(text.data(), text.size());
}

char* emptyCopy()
{
    return duplicateCString("");
}

char16_t* duplicateUnits(const char16_t* units)
{
    if (!units)
        return nullptr;
    size_t count = 0;
    while (units[count])
        ++count;
    auto* copy = static_cast<char16_t*>(Gelmo::systemAlloc((count + 1) * sizeof(char16_t)));
    std::memcpy(copy, units, (count + 1) * sizeof(char16_t));
    return copy;
}

// The bytes of a stored text: for the UTF-16 ids up to the first zero unit, else up to
// the first zero byte.
std::string_view storedText(const char* text, int encoding)
{
    if (encoding == 1 || encoding == 2) {
        size_t length = 0;
        while (text[length] || text[length + 1])
            length += 2;
        return {text, length};
    }
    return {text, std::strlen(text)};
}

bool isAscii(const char* text)
{
    for (const char* p = text; *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

const char VelloFileString::kEmptyUTF8[1] = {'\0'};

VelloFileString::VelloFileString()
    : m_utf8(const_cast<char*>(kEmptyUTF8))
{
}

VelloFileString::VelloFileString(const char* utf8)
{
    setUTF8(utf8);
}

VelloFileString::VelloFileString(const ovrik::String* string)
{
    setString(string);
}

VelloFileString::VelloFileString(const VelloFileString& other)
{
    copyFrom(other);
}

VelloFileString::VelloFileString(const VelloFileString& a, const VelloFileString& b, bool utf8)
{
    if (utf8) {
        m_utf8 = concatCStrings(a.utf8(), b.utf8());
        m_original = 1;
    } else {
        m_mbcs = concatCStrings(a.mbcs(), b.mbcs());
        m_original = 0;
    }
}

VelloFileString::~VelloFileString()
{
    clear();
}

VelloFileString& VelloFileString::operator=(const VelloFileString& other)
{
    if (this != &other) {
        clear();
        copyFrom(other);
    }
    return *this;
}

void VelloFileString::clear()
{
    freeCString(m_mbcs);
    if (m_utf8 != kEmptyUTF8)
        freeCString(m_utf8);
    Gelmo::systemFree(m_utf16);
    m_mbcs = nullptr;
    m_utf8 = nullptr;
    m_utf16 = nullptr;
}

void VelloFileString::copyFrom(const VelloFileString& other)
{
    m_mbcs = duplicateCString(other.m_mbcs);
    m_utf8 = other.m_utf8 == kEmptyUTF8 ? const_cast<char*>(kEmptyUTF8) : duplicateCString(other.m_utf8);
    m_utf16 = duplicateUnits(other.m_utf16);
    m_original = other.m_original;
}

void VelloFileString::setUTF8(const char* text)
{
    if (text && *text) {
        char* copy = duplicateCString(text);
        clear();
        m_utf8 = copy;
    } else {
        clear();
        m_utf8 = const_cast<char*>(kEmptyUTF8);
    }
    m_original = 1;
}

void VelloFileString::setMBCS(const char* text)
{
    char* copy = duplicateCString(text ? text : "");
    clear();
    m_mbcs = copy;
    m_original = 0;
}

void VelloFileString::set(const char* text)
{
    if (m_original)
        setUTF8(text);
    else
        setMBCS(text);
}

void VelloFileString::setString(const ovrik::String* string)
{
    char* utf8 = string ? duplicateStringUTF8(string) : nullptr;
    clear();
    if (utf8 && *utf8) {
        m_utf8 = utf8;
    } else {
        freeCString(utf8);
        m_utf8 = const_cast<char*>(kEmptyUTF8);
    }
    m_original = 1;
}

void VelloFileString::setUTF16(const char16_t* units)
{
    clear();
    m_utf8 = utf16ToUTF8(units, false);
    if (!m_utf8)
        m_utf8 = const_cast<char*>(kEmptyUTF8);
    m_original = 1;
}

void VelloFileString::append(const VelloFileString& other)
{
    const VelloFileString joined(*this, other, m_original != 0);
    *this = joined;
}

const char* VelloFileString::utf8() const
{
    if (m_utf8 || m_original)
        return m_utf8 ? m_utf8 : kEmptyUTF8;
    m_utf8 = heapCopy(Gelmo::convertToUTF8(std::string_view(m_mbcs ? m_mbcs : ""), Gelmo::TextEncoding::PlatformDefault));
    return m_utf8;
}

const char16_t* VelloFileString::utf16() const
{
    if (!m_utf16)
        m_utf16 = duplicateUTF8AsUTF16(utf8());
    return m_utf16;
}

const char* VelloFileString::mbcs() const
{
    if (!m_mbcs)
        m_mbcs = heapCopy(Gelmo::platformStringFromCodePage(utf8(), false));
    return m_mbcs;
}

char* VelloFileString::mutableUTF8()
{
    if (m_utf8 == kEmptyUTF8)
        m_utf8 = emptyCopy();
    if (m_original) {
        if (!m_utf8)
            m_utf8 = emptyCopy();
        return m_utf8;
    }
    if (!m_mbcs)
        m_mbcs = emptyCopy();
    return m_mbcs;
}

bool VelloFileString::isEmpty() const
{
    const char* source = m_original ? m_utf8 : m_mbcs;
    return !source || source[0] == '\0';
}

bool VelloFileString::operator==(const VelloFileString& other) const
{
    return std::strcmp(utf8(), other.utf8()) == 0;
}

bool VelloFileString::ensureTrailingChar(char c)
{
    if (static_cast<signed char>(c) <= 0)
        return false;
    const char* text = utf8();
    const size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == c)
        return false;
    const char one[2] = {c, '\0'};
    append(VelloFileString(one));
    return true;
}

void VelloFileString::appendPathComponent(const VelloFileString& component)
{
    ensureTrailingChar('/');
    append(component);
}

void VelloFileString::appendPathComponent(const char* utf8)
{
    appendPathComponent(VelloFileString(utf8));
}

bool VelloFileString::splitPath(VelloFileString* name)
{
    if (name)
        *name = *this;
    VelloFileString copy(*this);
    char* text = copy.mutableUTF8();
    char* slash = std::strrchr(text, '/');
    if (!slash)
        return false;
    if (name)
        name->set(slash + 1);
    *slash = '\0';
    set(text);
    return true;
}

char* convertToUTF8(const char* text, int encoding, bool windowsFlag)
{
    if (!text)
        return emptyCopy();
    return heapCopy(Gelmo::convertToUTF8(storedText(text, encoding), static_cast<Gelmo::TextEncoding>(encoding), windowsFlag));
}

char* toUTF8ForVersion(const char* text, int swfVersion, int encoding, bool windowsFlag)
{
    if (!text)
        return nullptr;
    if (swfVersion < 6)
        return duplicateCString(text);
    return convertToUTF8(text, encoding, windowsFlag);
}

char* fromUTF8ForVersion(const char* text, int swfVersion, bool windowsFlag)
{
    if (!text)
        return nullptr;
    if (swfVersion > 5)
        return duplicateCString(text);
    return heapCopy(Gelmo::platformStringFromCodePage(text, windowsFlag));
}

char* textToUTF8UseCodepage(const char* text, int swfVersion, bool useCodePage)
{
    if (!text)
        return emptyCopy();
    if (isAscii(text))
        return duplicateCString(text);
    // Read in the platform's default 8-bit encoding (not Windows Latin-1).
    char* result = swfVersion < 6 || useCodePage ? toUTF8ForVersion(text, swfVersion, 6, false)
                                                 : fromUTF8ForVersion(text, swfVersion, true);
    return result ? result : emptyCopy();
}

} // namespace vello
