// The global text functions (id 100) of the native table.
#include "avm1/builtins/GlobalTextFunctions.h"

#include "avm1/builtins/EngineUtilities.h"
#include "player/core/CString.h"
#include "player/core/PlayerConversions.h"
#include "player/core/VelloString.h"
#include "player/movie/IntakeStandIns.h"
#include "player/script2/NativeTable.h"
#include "player/script2/Script2Host.h"
#include "player/script2/XMLEscaping.h"
#include "player/script3/UrlVariables.h"

#include "memory/TextConv.h"

#include <limits>
#include <string>
#include <string_view>

namespace vello {

namespace {

constexpr uint32_t kGlobalTextFamily = 100;

enum TextMethod : uint32_t {
    kEscape = 0,
    kUnescape,
    kParseInt,
    kParseFloat,
    kLogOutput,
    kXmlEscape,
};

// The level of the log output's lines.
constexpr int kLogLevel = 1;

// Scripts set it (System.useCodepage): from SWF 6 escaping and unescaping then work on
// the system code page instead of UTF-8.
bool useCodePage(Script2Host& player)
{
    const IntakeHost* const host = player.intakeHost();
    return host && host->useCodePage;
}

// An integer argument: integer words as they are, anything else through a number and
// ToUint32, read as signed.
int32_t integerOf(Script2Host& player, const ScriptAtom& value)
{
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    return int32_t(toUint32(player.scriptConversions().toNumber(value)));
}

void escape(NativeCallInfo* call, const char* text)
{
    Script2Host& player = *call->m_player;
    const int swfVersion = player.version().currentSwfVersion();
    VelloString out;
    out.appendEscaped(text, swfVersion, false, useCodePage(player));
    call->m_result.setCString(player, out.c_str(), swfVersion);
}

// Each unit decoded from the start of the text to its end, which no unit passes: an
// escape or a UTF-8 sequence cut by the end is dropped or kept short.
std::string decodeText(const char* text, int swfVersion, bool codePage)
{
    UrlDecoding decoding;
    decoding.swfVersion = swfVersion;
    decoding.codePageText = codePage;
    decoding.wholeSequences = true;
    const std::string_view view(text);
    std::string out;
    for (size_t position = 0; position < view.size();)
        position = decodeUrlComponent(view, position, out, decoding);
    return out;
}

void unescape(NativeCallInfo* call, const char* text)
{
    Script2Host& player = *call->m_player;
    const int swfVersion = player.version().currentSwfVersion();
    const bool codePage = useCodePage(player);
    // A decoded zero byte (below SWF 9) ends the string there.
    const std::string decoded = decodeText(text, swfVersion, codePage);
    if (swfVersion < 6 || !codePage) {
        call->m_result.setCString(player, decoded.c_str(), swfVersion);
        return;
    }
    // The system code page of this platform is a single-byte one, so the bytes read as
    // Windows-1252.
    const std::string converted = Gelmo::convertToUTF8(decoded, Gelmo::TextEncoding::WindowsLatin1);
    call->m_result.setCString(player, converted.c_str(), swfVersion);
}

// The prefix tests read the text as it stands, sign included and no white space skipped;
// a hexadecimal text is read from its third character whatever the radix.
void parseInt(NativeCallInfo* call, const char* text)
{
    Script2Host& player = *call->m_player;
    const bool hex = hasHexPrefix(text);
    int32_t radix = 10;
    if (call->m_argc > 1)
        radix = integerOf(player, call->m_argv[1]);
    else if (hex)
        radix = 16;
    else if (isOctalText(text))
        radix = 8;
    call->m_result.setNumber(player, parseIntegerText(hex ? text + 2 : text, radix));
}

void parseFloat(NativeCallInfo* call, const char* text)
{
    double value = 0;
    if (!parseNumber(text, value, false))
        value = std::numeric_limits<double>::quiet_NaN();
    call->m_result.setNumber(*call->m_player, value);
}

// The player's log output: this platform keeps no log of it.
void logOutput(Script2Host&, int, const char*) {}

void xmlEscape(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    StringRep16* text = nullptr;
    player.scriptConversions().toStringRep(text, call->m_argv[0]);
    escapeXMLText(player, text);
    call->m_result.setStringRep(text);
}

} // namespace

void globalTextFunctions(NativeCallInfo* call)
{
    if (call->m_argc <= 0)
        return;
    Script2Host& player = *call->m_player;
    // Every method takes the text first: an object's toString runs, whatever the index.
    const OwnedCString text(player.scriptConversions().toString(call->m_argv[0]));
    if (!text)
        return;
    switch (call->m_index) {
    case kEscape:
        escape(call, text.get());
        break;
    case kUnescape:
        unescape(call, text.get());
        break;
    case kParseInt:
        parseInt(call, text.get());
        break;
    case kParseFloat:
        parseFloat(call, text.get());
        break;
    case kLogOutput:
        logOutput(player, kLogLevel, text.get());
        break;
    case kXmlEscape:
        xmlEscape(call);
        break;
    default:
        break;
    }
}

void installGlobalTextFunctions()
{
    NativeDispatchTable::install(kGlobalTextFamily, &globalTextFunctions);
}

} // namespace vello
