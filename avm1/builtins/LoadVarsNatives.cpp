// Id 301: loads and sends of variables and XML documents, and the URL-encoded decoder.
#include "avm1/builtins/LoadVarsNatives.h"

#include "net/http/HttpHeaders.h"
#include "net/http/security/PlayerSecurity.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"
#include "player/core/CString.h"
#include "player/core/VelloFileString.h"
#include "player/host/CorePlayer.h"
#include "player/movie/IntakeStandIns.h"
#include "player/host/UrlRequests.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/RequestHeaderBlock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vello {

namespace {

constexpr uint32_t kLoadVarsFamily = 301;

constexpr uint32_t kLoad = 0;
constexpr uint32_t kSend = 1;
constexpr uint32_t kSendAndLoad = 2;
constexpr uint32_t kDecode = 3;

// Method and flag bits of a request's word.
constexpr uint32_t kMethodGet = 1;
constexpr uint32_t kMethodPost = 2;
constexpr uint32_t kNoWindow = 64;
constexpr uint32_t kLoadsResponse = 128;
constexpr uint32_t kLoadFlags = 192;

// Progress members a target's script may not enumerate or delete.
constexpr uint16_t kProgressFlags = 3;

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool isString(const ScriptAtom& value)
{
    const uintptr_t kind = value.unboxed().kind();
    return kind == ScriptAtom::kString || kind == ScriptAtom::kName;
}

ScriptObject* objectOf(const ScriptAtom& value)
{
    const ScriptAtom unboxed = value.unboxed();
    return unboxed.tag() == ScriptAtom::kObject ? unboxed.object() : nullptr;
}

bool useCodePage(CorePlayer& player)
{
    IntakeHost* const host = player.intakeHost();
    return host && host->useCodePage;
}

std::string textOf(CorePlayer& player, const ScriptAtom& value)
{
    const OwnedCString text(player.scriptConversions().toString(value));
    return text ? text.get() : "";
}

// The decision on a request with headers or a multipart body: an allowed one is queued,
// a refused one tells its target's `onData` with undefined.
void onSendDecision(SecurityCallbackData& decision, int32_t allowed)
{
    std::unique_ptr<URLRequest> request = decision.takeRelated<URLRequest>();
    if (!request)
        return;
    auto& player = static_cast<CorePlayer&>(*decision.m_player);
    if (allowed) {
        player.urlRequests().postUrlRequest(std::move(request));
        return;
    }
    if (ScriptObject* const target = request->targetObject()) {
        ScriptAtom undefined;
        undefined.setUndefined();
        player.callMethodByName(target, "onData", &undefined, 1);
    }
}

void decode(NativeCallInfo* call, CorePlayer& player)
{
    if (call->m_argc < 1)
        return;
    ScriptObject* const self = player.scriptConversions().toObject(call->m_this);
    if (!self)
        return;
    const std::string text = textOf(player, call->m_argv[0]);
    player.urlRequests().setVariablesFromQuery(self, text.c_str(), player.version().currentSwfVersion(),
                                               useCodePage(player));
}

bool issue(NativeCallInfo* call, CorePlayer& player)
{
    const uint32_t index = call->m_index;
    if (index == kSendAndLoad ? call->m_argc < 2 || !objectOf(call->m_argv[1]) : call->m_argc < 1)
        return false;

    auto request = std::make_unique<URLRequest>(player);
    request->url = textOf(player, call->m_argv[0]);
    if (startsWithNoCase(request->url, "asfunction:"))
        return false;

    uint32_t method = kMethodPost;
    if (index != kLoad && call->m_argc >= 3) {
        const std::string methodText = textOf(player, call->m_argv[2]);
        if (methodText.size() == 3 && startsWithNoCase(methodText, "get"))
            method = kMethodGet;
    }

    int32_t multipart = 0;
    if (index != kLoad) {
        std::string data;
        if (player.version().currentSwfVersion() > 5 && useCodePage(player)) {
            const std::string utf8 = textOf(player, call->m_this);
            const OwnedCString local(fromUTF8ForVersion(utf8.c_str(), 5, false));
            data = local ? local.get() : "";
        } else {
            data = textOf(player, call->m_this);
        }
        if (method == kMethodPost) {
            ScriptObject* const self = objectOf(call->m_this);
            if (!self)
                return false;
            request->postData = data;
            request->hasPostData = true;
            std::string contentType;
            bool hasContentType = false;
            ScriptAtom member;
            if (player.scriptLookup().getPropertyByName(self, "contentType", member, 0, nullptr)) {
                contentType = textOf(player, member);
                hasContentType = true;
                multipart = UrlRequests::parseMultipartBody(
                    contentType.c_str(), reinterpret_cast<const uint8_t*>(data.data()), data.size());
            }
            member.release();
            ScriptAtom headers;
            ScriptObject* headerArray = nullptr;
            if (player.scriptLookup().getPropertyByName(self, "_customHeaders", headers, 0, nullptr))
                headerArray = objectOf(headers);
            request->headers = buildRequestHeaderText(hasContentType ? contentType.c_str() : nullptr, headerArray);
            headers.release();
        } else {
            request->url += "?";
            request->url += data;
        }
    }

    ScriptObject* target = nullptr;
    if (index == kLoad) {
        request->flags = kLoadFlags;
        target = objectOf(call->m_this);
    } else {
        request->flags = method;
        if (index == kSend) {
            if (call->m_argc >= 2 && !call->m_argv[1].isUndefined() && !call->m_argv[1].isNull()) {
                request->target = textOf(player, call->m_argv[1]);
                request->hasTarget = true;
            } else {
                request->flags |= kNoWindow;
            }
        } else {
            request->flags |= kLoadsResponse | kNoWindow;
            target = objectOf(call->m_argv[1]);
        }
    }
    if (target) {
        request->setTargetObject(target);
        ScriptAtom loaded;
        loaded.setBoolean(false);
        ScriptAtom zero;
        zero.setInt(0, player);
        ScriptAtom undefined;
        undefined.setUndefined();
        target->setMemberByName("loaded", loaded, kProgressFlags);
        target->setMemberByName("_bytesLoaded", zero, kProgressFlags);
        target->setMemberByName("_bytesTotal", undefined, kProgressFlags);
    }

    SecurityContext* const movie = player.security().currentContext();
    request->setSecurityContext(movie);
    const HttpHeaders block(request->headers.c_str(), HttpHeaders::kAfterFirstLine);
    if ((block.hasHeaders() || multipart != 0) && movie) {
        const std::string url = request->url;
        auto* const decision = new SecurityCallbackData(player, movie, &onSendDecision, movie->getUrl().m_url.c_str(),
                                                        url.c_str(), url.c_str(), "", 1, true, false);
        if (block.hasHeaders())
            decision->m_headerList = block.getHeaderList();
        decision->holdRelated(std::move(request));
        player.checkSecureLoad(*decision);
        return true;
    }
    player.urlRequests().postUrlRequest(std::move(request));
    return true;
}

} // namespace

std::string buildRequestHeaderText(const char* contentType, ScriptObject* headers, bool* contentTypeGiven)
{
    if (contentTypeGiven)
        *contentTypeGiven = false;
    std::vector<std::string> texts;
    std::vector<std::pair<size_t, size_t>> pairs;
    if (headers) {
        auto& player = static_cast<CorePlayer&>(headers->player());
        const uint32_t count = headers->getLength();
        for (uint32_t i = 0; i + 1 < count; i += 2) {
            ScriptAtom name;
            ScriptAtom value;
            headers->getElementAt(int32_t(i), name);
            headers->getElementAt(int32_t(i + 1), value);
            if (isString(name) && isString(value)) {
                std::string nameText = textOf(player, name);
                std::string valueText = textOf(player, value);
                if (!nameText.empty() && !valueText.empty()) {
                    pairs.emplace_back(texts.size(), texts.size() + 1);
                    texts.push_back(std::move(nameText));
                    texts.push_back(std::move(valueText));
                }
            }
            name.release();
            value.release();
        }
    }
    std::vector<RequestHeaderPair> given;
    given.reserve(pairs.size());
    for (const auto& [name, value] : pairs)
        given.push_back({texts[name].c_str(), texts[value].c_str()});
    const char* const type = contentType && *contentType ? contentType : nullptr;
    return buildRequestHeaderBlock(type, given, nullptr, nullptr, contentTypeGiven);
}

void loadVarsNative(NativeCallInfo* call)
{
    auto& player = static_cast<CorePlayer&>(*call->m_player);
    if (call->m_index == kDecode) {
        decode(call, player);
        return;
    }
    if (call->m_index > kSendAndLoad)
        return;
    call->m_result.setBoolean(issue(call, player));
}

void installLoadVarsNatives()
{
    NativeDispatchTable::install(kLoadVarsFamily, &loadVarsNative);
}

} // namespace vello
