// The small families of the native table: Boolean, string case and the player queries.
#include "avm1/builtins/SmallFamilies.h"

#include "net/http/security/SecurityContext.h"
#include "net/http/security/SignedLibraryCache.h"
#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/display/ActionContext.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerSupport.h"
#include "player/host/PlayerTraceOutput.h"
#include "player/host/View.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vello {

namespace {

constexpr uint32_t kBooleanFamily = 107;
constexpr uint32_t kStringCaseFamily = 102;
constexpr uint32_t kConstructorCallFamily = 2;
constexpr uint32_t kPointerFamily = 5;
constexpr uint32_t kViewQueryFamily = 1999;
constexpr uint32_t kSignedLibraryFamily = 2401;
constexpr uint32_t kEmbeddingPageFamily = 2198;
constexpr uint32_t kHostTextFamily = 1066;
constexpr uint32_t kInputMethodFamily = 13;

enum BooleanMethod : uint32_t {
    kValueOf = 0,
    kToString,
    kConstruct,
};

constexpr uint32_t kUpperCase = 0;
constexpr uint32_t kShowPointer = 0;
constexpr uint32_t kHidePointer = 1;
constexpr uint32_t kTrimCache = 206;
constexpr uint32_t kCacheSize = 207;
constexpr uint32_t kEmbeddingPage = 101;
// The message an untrusted caller of the host text hand-off gets, and its level.
constexpr int32_t kUntrustedHandOffMessage = 101;
constexpr int32_t kUntrustedHandOffLevel = 3;

enum InputMethodMethod : uint32_t {
    kImeEnabled = 0,
    kImeSetEnabled,
    kImeConversionMode,
    kImeSetConversionMode,
    kImeSetComposition,
    kImeConversionQuery,
};

CorePlayer& corePlayer(NativeCallInfo* call)
{
    return static_cast<CorePlayer&>(*call->m_player);
}

// The Boolean object that `self` is, or null.
ScriptObject* booleanObject(Script2Host& player, const ScriptAtom& self)
{
    ScriptObject* const object = player.scriptConversions().toObject(self);
    return object && object->type() == kBooleanObjectType ? object : nullptr;
}

void constructBoolean(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    if (!call->m_construct && call->m_argc > 0) {
        call->m_result.setBoolean(player.scriptConversions().toBoolean(call->m_argv[0]));
        return;
    }
    ScriptObject* const object = player.scriptConversions().toObject(call->m_this);
    if (!object || !call->m_construct)
        return;
    const bool value = call->m_argc > 0 && player.scriptConversions().toBoolean(call->m_argv[0]);
    object->setNativeData(value ? 1 : 0);
    object->setType(kBooleanObjectType);
}

// ASCII letters of `text` to one case, in place. From SWF 6 the text is UTF-8 and only
// its one-byte characters change; below, a lead byte of a double-byte system code page
// keeps the byte after it.
void convertCase(char* text, bool upper, int swfVersion)
{
    for (char* p = text; *p;) {
        const auto byte = uint8_t(*p);
        size_t length = 1;
        if (swfVersion >= 6)
            length = size_t(utf8SequenceLength(byte));
        else if (isDoubleByteLead(byte))
            length = 2;
        if (length == 1) {
            *p = char(upper ? foldUpper(*p) : foldLower(*p));
            ++p;
            continue;
        }
        // A sequence cut by the end of the text ends the walk there.
        for (size_t i = 0; i < length && *p; ++i)
            ++p;
    }
}

// STAND-IN for the player's security messages, whose localized texts lie outside this
// system: the message's level and id as a line of the player's trace log.
void logSecurityMessage(CorePlayer& player, int32_t level, int32_t messageId)
{
    const std::string line = "Security message " + std::to_string(messageId) + " at level " + std::to_string(level);
    writeTraceLine(player, line.c_str());
}

// The host's text hand-off: this platform's host takes the text and does nothing with it.
void handTextToHost(CorePlayer&, const char*) {}

// The client of the stage's view, which answers the input-method queries; null without a
// view.
coreplayer::ViewClient* stageViewClient(CorePlayer& player)
{
    DisplayList* const stage = player.mainDisplayList();
    auto* const view = stage ? dynamic_cast<coreplayer::View*>(stage->view) : nullptr;
    return view ? &view->client() : nullptr;
}

// The player's own interface is the caller: the root movie's context is of its domain.
bool rootInPlayerUiDomain(Script2Host& player)
{
    const SecurityContext* const root = player.security().getRootSecurityContext();
    return root && root->isInPlayerUiDomain();
}

} // namespace

void booleanNatives(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    if (call->m_index == kConstruct) {
        constructBoolean(call);
        return;
    }
    ScriptObject* const object = booleanObject(player, call->m_this);
    if (!object)
        return;
    const bool value = object->nativeRecord()->m_nativeData != 0;
    switch (call->m_index) {
    case kValueOf:
        call->m_result.setBoolean(value);
        break;
    case kToString:
        call->m_result.setCString(player, value ? "true" : "false", player.version().currentSwfVersion());
        break;
    default:
        break;
    }
}

void stringCaseNatives(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    char* const text = player.scriptConversions().toString(call->m_this);
    if (!text)
        return;
    const int swfVersion = player.version().currentSwfVersion();
    convertCase(text, call->m_index == kUpperCase, swfVersion);
    call->m_result.setCString(player, text, swfVersion);
    freeCString(text);
}

void constructorCallQuery(NativeCallInfo* call)
{
    const ActionContext* const running = call->m_player->scriptRun().actionContext();
    call->m_result.setBoolean(running && running->callState == ActionContext::kConstructed);
}

void pointerVisibilityNatives(NativeCallInfo* call)
{
    if (call->m_index != kShowPointer && call->m_index != kHidePointer)
        return;
    const bool wasVisible = corePlayer(call).setMouseVisible(call->m_index == kShowPointer);
    call->m_result.setInt(wasVisible ? 1 : 0, *call->m_player);
}

void viewQueryNatives(NativeCallInfo* call)
{
    if (call->m_index != 0 || !call->m_thread)
        return;
    const DisplayList* const list = call->m_thread->display;
    // Every view has a client: the empty one until its host installs its own.
    if (list && dynamic_cast<coreplayer::View*>(list->view))
        call->m_result.setBoolean(false);
}

void signedLibraryNatives(NativeCallInfo* call)
{
    CorePlayer& player = corePlayer(call);
    SignedLibraryCache* const cache = player.signedLibraryCache();
    if (!cache || !rootInPlayerUiDomain(player))
        return;
    if (call->m_index == kTrimCache)
        cache->enforceLimit();
    else if (call->m_index == kCacheSize)
        call->m_result.setNumber(player, double(std::max<int64_t>(0, cache->getTotalSize())));
}

void embeddingPageQuery(NativeCallInfo* call)
{
    CorePlayer& player = corePlayer(call);
    if (call->m_index != kEmbeddingPage || !rootInPlayerUiDomain(player))
        return;
    int32_t status = 0;
    call->m_result.setBoolean(player.urlRequests().getHostPageContext(status, false) == nullptr);
}

void hostTextNatives(NativeCallInfo* call)
{
    CorePlayer& player = corePlayer(call);
    if (call->m_index != 0 || call->m_argc != 1)
        return;
    if (!player.checks().isTrustedCaller(player.security().currentContext())) {
        logSecurityMessage(player, kUntrustedHandOffLevel, kUntrustedHandOffMessage);
        return;
    }
    char* const text = player.scriptConversions().toString(call->m_argv[0]);
    handTextToHost(player, text);
    freeCString(text);
}

void inputMethodNatives(NativeCallInfo* call)
{
    CorePlayer& player = corePlayer(call);
    coreplayer::ViewClient* const client = stageViewClient(player);
    const bool hasArgument = call->m_argc > 0;
    switch (call->m_index) {
    case kImeEnabled:
        call->m_result.setBoolean(client && client->imeIsEnabled());
        break;
    case kImeSetEnabled:
        if (hasArgument)
            call->m_result.setBoolean(client && client->imeSetEnabled(player.scriptConversions().toBoolean(call->m_argv[0])));
        break;
    case kImeConversionMode: {
        const char* const mode = client ? client->imeGetConversionMode() : nullptr;
        call->m_result.setCString(player, mode ? mode : "UNKNOWN", player.version().currentSwfVersion());
        break;
    }
    case kImeSetConversionMode:
        if (hasArgument) {
            char* const mode = player.scriptConversions().toString(call->m_argv[0]);
            call->m_result.setBoolean(client && client->imeSetConversionMode(mode, int32_t(std::strlen(mode))));
            freeCString(mode);
        }
        break;
    case kImeSetComposition:
        if (hasArgument) {
            bool done = false;
            if (client && player.hostScriptObject()) {
                StringRep16* text = nullptr;
                player.scriptConversions().toStringRep(text, call->m_argv[0]);
                done = text && client->imeSetCompositionString(reinterpret_cast<const uint16_t*>(text->buffer()));
            }
            call->m_result.setBoolean(done);
        }
        break;
    case kImeConversionQuery:
        call->m_result.setBoolean(client && client->imeDoConversion());
        break;
    default:
        break;
    }
}

void installSmallFamilies()
{
    NativeDispatchTable::install(kBooleanFamily, &booleanNatives);
    NativeDispatchTable::install(kStringCaseFamily, &stringCaseNatives);
    NativeDispatchTable::install(kConstructorCallFamily, &constructorCallQuery);
    NativeDispatchTable::install(kPointerFamily, &pointerVisibilityNatives);
    NativeDispatchTable::install(kViewQueryFamily, &viewQueryNatives);
    NativeDispatchTable::install(kSignedLibraryFamily, &signedLibraryNatives);
    NativeDispatchTable::install(kEmbeddingPageFamily, &embeddingPageQuery);
    NativeDispatchTable::install(kHostTextFamily, &hostTextNatives);
    NativeDispatchTable::install(kInputMethodFamily, &inputMethodNatives);
}

} // namespace vello
