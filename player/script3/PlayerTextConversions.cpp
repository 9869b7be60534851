// The toplevel's text in named character sets and in the system's code page, which the
// machine's byte streams (readMultiByte, writeMultiByte, ByteArray's text) call.
#include "player/script3/PlayerToplevel.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/Script3Host.h"

#include "player/core/CharsetTable.h"
#include "vm/builtins/DataIO.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include "memory/TextConv.h"

#include <cstring>
#include <string>

namespace vello {

intptr_t Script3Host::codePageOfCharSet(const char* name)
{
    static const CharacterSetHandler table;
    return table.lookupOrMinusOne(name);
}

} // namespace vello

namespace ovrik {

namespace {

bool isUtf16CodePage(int32_t codePage)
{
    return codePage == int32_t(Gelmo::codepage::kUtf16LittleEndian) || codePage == int32_t(Gelmo::codepage::kUtf16BigEndian);
}

} // namespace

int32_t PlayerToplevel::codePageFromCharSet(String* charSet)
{
    const Utf8StringHolder name(charSet);
    vello::Script3Host* const player = playerCore()->player();
    if (!name.c_str() || !player)
        return 0;
    const intptr_t codePage = player->codePageOfCharSet(name.c_str());
    return codePage < 0 ? 0 : int32_t(codePage);
}

String* PlayerToplevel::decodeMultiByte(int32_t codePage, uint32_t length, DataInput* input)
{
    const uint32_t count = isUtf16CodePage(codePage) ? length & ~1u : length;
    std::string bytes(count, '\0');
    if (count > 0)
        input->read(bytes.data(), count);
    std::u16string text = Gelmo::codePageToUtf16(bytes, uint32_t(codePage));
    // A zero inside the data ends the String.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return core()->newStringUTF16(text.data(), int32_t(text.size()));
}

void PlayerToplevel::encodeMultiByte(int32_t codePage, String* text, DataOutput* output)
{
    const Utf16StringHolder units(text);
    if (!units.units())
        return;
    const std::string bytes = Gelmo::utf16ToCodePage(std::u16string_view(units.units(), size_t(units.length())), uint32_t(codePage));
    if (!bytes.empty())
        output->write(bytes.data(), uint32_t(bytes.size()));
}

String* PlayerToplevel::stringFromNativeText(const uint8_t* text, uint32_t length)
{
    vello::Script3Host* const player = playerCore()->player();
    if (!player || !player->intakeHost()->useCodePage)
        return nullptr;
    const auto* const bytes = reinterpret_cast<const char*>(text);
    const std::string utf8 = Gelmo::convertToUTF8(std::string_view(bytes, strnlen(bytes, length)), Gelmo::TextEncoding::PlatformDefault);
    return core()->newStringUTF8(utf8.c_str(), int32_t(utf8.size()));
}

} // namespace ovrik
