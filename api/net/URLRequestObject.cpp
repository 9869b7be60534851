#include "api/net/URLRequestObject.h"

#include "api/net/URLStreamBase.h"
#include "api/system/CapabilitiesClass.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/host/UrlStream.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/UrlResolution.h"
#include "net/http/UrlStreamSecurity.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "vm/abc/TraitsResolution.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/SwallowedErrors.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"

#include "memory/TextConv.h"
#include "platform/HexDigits.h"

#include <cstring>
#include <utility>

namespace ovrik {

namespace {

namespace pg = playerglobal;

PlayerAvmCore* playerCoreOf(PlayerToplevel* toplevel)
{
    return static_cast<PlayerAvmCore*>(toplevel->core());
}

vello::CorePlayer* corePlayerOf(PlayerToplevel* toplevel)
{
    return static_cast<vello::CorePlayer*>(playerCoreOf(toplevel)->player());
}

std::string utf8Of(const String* text)
{
    const Utf8StringHolder held(text);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

bool isMethod(const String* method, const char* lower, const char* upper)
{
    return method && (method->equalsLatin1(lower) || method->equalsLatin1(upper));
}

// The player's default user-agent text, naming the first of the user's languages.
String* playerUserAgent(PlayerToplevel* toplevel)
{
    const std::string agent = buildDefaultUserAgent(toplevel);
    return toplevel->core()->newStringUTF8(agent.c_str(), int32_t(agent.size()));
}

// A text of "%1"-style error arguments: a constant name of a parameter.
String* parameterName(AvmCore* core, const char* name)
{
    return core->internConstantString(name);
}

} // namespace

// --- URLRequestDefaults ---

URLRequestDefaultsClass::URLRequestDefaultsClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    VTable* const own = vtable();
    slotOffsetByName(&m_followRedirects, own, "_followRedirects");
    slotOffsetByName(&m_manageCookies, own, "_manageCookies");
    slotOffsetByName(&m_authenticate, own, "_authenticate");
    slotOffsetByName(&m_useCache, own, "_useCache");
    slotOffsetByName(&m_cacheResponse, own, "_cacheResponse");
    slotOffsetByName(&m_idleTimeout, own, "_idleTimeout");
    slotOffsetByName(&m_userAgent, own, "_userAgent");
    slotOffsetByName(&m_defaultUserAgent, own, "_defaultUserAgent");
    slotOffsetByName(&m_loginCredentials, own, "_loginCredentials");
}

double URLRequestDefaultsClass::idleTimeout() const
{
    double value;
    std::memcpy(&value, reinterpret_cast<const char*>(this) + m_idleTimeout, sizeof value);
    return value;
}

Atom URLRequestDefaultsClass::loginCredentials() const
{
    return *reinterpret_cast<const Atom*>(reinterpret_cast<const char*>(this) + m_loginCredentials);
}

Atom URLRequestDefaultsClass::initLoginCredentials()
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this);
    PlayerAvmCore* const core = playerCoreOf(toplevel);
    ScriptObject* credentials = core->loginCredentials();
    if (!credentials) {
        CodeContext* context = core->callingCodeContext();
        credentials = core->makeLoginCredentials(toplevel, context ? context : toplevel->getBaseDomain());
    }
    return credentials ? credentials->atom() : nullObjectAtom;
}

String* URLRequestDefaultsClass::initUA()
{
    return playerUserAgent(PlayerToplevel::of(this));
}

// --- URLRequest ---

ScriptObject* URLRequestClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const request = new (gc(), ivtable) URLRequestObject(ivtable, prototype);
    request->initialise();
    return request;
}

URLRequestObject::URLRequestObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
    m_method.set(gc(), this, core()->internConstantString("GET"));
}

URLRequestObject::~URLRequestObject()
{
    m_password.clear();
    m_user.clear();
    m_userAgent.clear();
    m_digest.reset();
    m_method.clear();
    m_requestHeaders.clear();
    m_contentType.clear();
    releaseAtomInTeardown(gc(), m_data);
    m_data = nullObjectAtom;
    m_url.clear();
}

PlayerToplevel* URLRequestObject::playerToplevel() const
{
    return PlayerToplevel::of(this);
}

void URLRequestObject::initialise()
{
    PlayerToplevel* const toplevel = playerToplevel();
    PlayerAvmCore* const core = playerCoreOf(toplevel);
    m_httpAll = runSwallowingErrors(core, [&] { core->checkRuntimePermission(PlayerAvmCore::kPermissionHttpAll); });

    auto* const defaults = static_cast<URLRequestDefaultsClass*>(toplevel->getPlayerClass(pg::cid::URLRequestDefaults));
    String* const agent = defaults->userAgent();
    m_userAgent.set(gc(), this, agent ? agent : defaults->defaultUserAgent());
    m_useCache = defaults->useCache();
    m_cacheResponse = defaults->cacheResponse();
    m_idleTimeout = defaults->idleTimeout();
    m_manageCookies = defaults->manageCookies();
    m_followRedirects = defaults->followRedirects();
    m_authenticate = defaults->authenticate();
    m_startDetached = false;
}

void URLRequestObject::set_data(Atom data)
{
    atomWriteBarrier(gc(), this, &m_data, data);
}

void URLRequestObject::requireHttpAll() const
{
    if (!m_httpAll) [[unlikely]]
        ErrorClass::throwError(playerToplevel()->securityErrorClass(), errors::kApplicationSandboxOnly);
}

void URLRequestObject::setMethod(String* method)
{
    PlayerToplevel* const toplevel = playerToplevel();
    if (!method)
        ErrorClass::throwError(toplevel->typeErrorClass(), errors::kNullArgument, parameterName(core(), "method"));
    String* const interned = core()->internString(method);
    if (!m_httpAll && !isMethod(interned, "get", "GET") && !isMethod(interned, "post", "POST"))
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidEnumValue,
                               parameterName(core(), "method"));
    m_method.set(gc(), this, interned);
}

String* URLRequestObject::get_digest() const
{
    if (!m_digest)
        return nullptr;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[2 * RequestDigest().size()];
    for (size_t i = 0; i < m_digest->size(); ++i) {
        text[2 * i] = kDigits[(*m_digest)[i] >> 4];
        text[2 * i + 1] = kDigits[(*m_digest)[i] & 0xF];
    }
    return core()->newStringLatin1(text, int32_t(sizeof text));
}

void URLRequestObject::set_digest(String* digest)
{
    if (!digest) {
        m_digest.reset();
        return;
    }
    RequestDigest parsed{};
    bool valid = uint32_t(digest->length()) == 2 * parsed.size();
    for (size_t i = 0; valid && i < parsed.size(); ++i) {
        const int high = platform::hexDigitValue(digest->charCodeAt(int32_t(2 * i)));
        const int low = platform::hexDigitValue(digest->charCodeAt(int32_t(2 * i + 1)));
        valid = high >= 0 && low >= 0;
        if (valid)
            parsed[i] = uint8_t(high << 4 | low);
    }
    if (!valid)
        ErrorClass::throwError(playerToplevel()->argumentErrorClass(), errors::kInvalidDigest);
    m_digest = parsed;
}

String* URLRequestObject::get_userAgent() const
{
    requireHttpAll();
    return m_userAgent.value();
}

void URLRequestObject::set_userAgent(String* value)
{
    requireHttpAll();
    m_userAgent.set(gc(), this, value ? value : playerUserAgent(PlayerToplevel::of(this)));
}

// --- What loaders read ---

String* URLRequestObject::getRequestURL()
{
    String* const url = m_url.value();
    if (!url)
        ErrorClass::throwError(playerToplevel()->typeErrorClass(), errors::kNullArgument, parameterName(core(), "url"));
    if (isNullOrUndefined(m_data) || !isMethod(m_method.value(), "get", "GET"))
        return url;
    AvmCore* const avmCore = core();
    String* const data = playerToplevel()->xmlAwareToString(m_data);
    const int32_t query = url->indexOf(avmCore->internConstantString("?"));
    // Inside a query the data is one more pair of it, after an "&" unless the URL ends
    // with a separator already.
    const char* separator = "?";
    if (query >= 0) {
        const int32_t length = url->length();
        const char16_t last = url->charCodeAt(length - 1);
        separator = last == u'?' || last == u'&' ? "" : "&";
    }
    return avmCore->concatStrings(avmCore->concatStrings(url, avmCore->internConstantString(separator)), data);
}

void URLRequestObject::resolveURL(vello::UrlResolution& out)
{
    const std::string text = utf8Of(getRequestURL());
    PlayerToplevel* const toplevel = playerToplevel();
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    out.assign(corePlayerOf(toplevel)->urlRequests().resolveUrlAgainstOrigin(text.c_str(), context));
}

bool URLRequestObject::hasPostData() const
{
    return !isNullOrUndefined(m_data) && isMethod(m_method.value(), "post", "POST");
}

std::vector<uint8_t> URLRequestObject::getPostData()
{
    if (isNullOrUndefined(m_data) || (!m_httpAll && !isMethod(m_method.value(), "post", "POST")))
        return {};
    if (isObject(m_data)) {
        if (auto* bytes = dynamic_cast<ByteArrayObject*>(atomPtr<ScriptObject>(m_data))) {
            const ByteArray& array = bytes->byteArray();
            const uint8_t* const start = array.buffer();
            return start ? std::vector<uint8_t>(start, start + array.length()) : std::vector<uint8_t>();
        }
    }
    PlayerToplevel* const toplevel = playerToplevel();
    std::string text = utf8Of(toplevel->xmlAwareToString(m_data));
    if (corePlayerOf(toplevel)->intakeHost()->useCodePage)
        text = Gelmo::platformStringFromCodePage(text, true);
    return std::vector<uint8_t>(text.begin(), text.end());
}

int32_t URLRequestObject::checkMultipartPostData()
{
    String* const contentType = m_contentType.value();
    if (!hasPostData() || !contentType)
        return 0;
    std::vector<uint8_t> body;
    if (!runSwallowingErrors(core(), [&] { body = getPostData(); }) || body.empty())
        return 0;
    const std::string type = utf8Of(contentType);
    return vello::UrlRequests::parseMultipartBody(type.c_str(), body.data(), body.size());
}

// Asks the request's script method, found by name, whether a header must not be sent;
// its exceptions let the header pass.
class URLRequestObject::CPolicyBasedHTTPHeaderFilter final : public vello::CHTTPHeaderFilter {
public:
    explicit CPolicyBasedHTTPHeaderFilter(URLRequestObject* request)
        : m_request(request)
    {
    }

    bool shouldFilterHTTPHeader(const char* name) override
    {
        if (!name || !*name)
            return false;
        PlayerToplevel* const toplevel = m_request->playerToplevel();
        AvmCore* const core = toplevel->core();
        bool filtered = false;
        runSwallowingErrors(core, [&] {
            const Atom answer = toplevel->callPublicMethod(
                m_request->atom(), core->internConstantString("shouldFilterHTTPHeader"), "S",
                core->newStringUTF8(name));
            filtered = AvmCore::toBoolean(answer);
        });
        return filtered;
    }

private:
    URLRequestObject* m_request;
};

namespace {

// A refused header text raises ArgumentError 2096 naming it.
class ThrowingHeaderRefusal final : public vello::RequestHeaderRefusal {
public:
    explicit ThrowingHeaderRefusal(PlayerToplevel* toplevel)
        : m_toplevel(toplevel)
    {
    }
    void refuse(const char* text) override
    {
        ErrorClass::throwError(m_toplevel->argumentErrorClass(), errors::kRequestHeaderForbidden,
                               m_toplevel->core()->newStringUTF8(text));
    }

private:
    PlayerToplevel* m_toplevel;
};

} // namespace

std::optional<std::string> URLRequestObject::buildHeaderBlock(bool* contentTypeGiven)
{
    if (contentTypeGiven)
        *contentTypeGiven = false;
    ArrayObject* const headers = m_requestHeaders.value();
    if (!headers)
        return std::nullopt;
    PlayerToplevel* const toplevel = playerToplevel();
    AvmCore* const avmCore = core();
    Traits* const headerTraits = toplevel->getPlayerClassTraits(pg::cid::URLRequestHeader);
    String* const nameKey = avmCore->internConstantString("name");
    String* const valueKey = avmCore->internConstantString("value");

    // The texts outlive the pairs that point into them.
    std::vector<std::pair<std::string, std::string>> texts;
    const uint32_t count = headers->getLength();
    texts.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Atom element = coerceAtom(toplevel, headers->getUintProperty(i), headerTraits);
        if (!isObject(element) || isNullOrUndefined(element))
            ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kRequestHeadersInvalid);
        std::string name = utf8Of(avmCore->atomToString(toplevel->getPublicProperty(element, nameKey)));
        std::string value = utf8Of(toplevel->xmlAwareToString(toplevel->getPublicProperty(element, valueKey)));
        if (value.empty() && !name.empty())
            value = "\"\"";
        texts.emplace_back(std::move(name), std::move(value));
    }
    std::vector<vello::RequestHeaderPair> pairs;
    pairs.reserve(texts.size());
    for (const auto& [name, value] : texts)
        pairs.push_back({name.c_str(), value.c_str()});

    const std::optional<std::string> contentType =
        m_contentType.value() ? std::optional<std::string>(utf8Of(m_contentType.value())) : std::nullopt;
    ThrowingHeaderRefusal refusal(toplevel);
    CPolicyBasedHTTPHeaderFilter filter(this);
    std::string block =
        vello::buildRequestHeaderBlock(contentType ? contentType->c_str() : nullptr, pairs, &refusal,
                                       m_httpAll ? &filter : nullptr, m_httpAll ? contentTypeGiven : nullptr);
    if (block.size() > size_t(kMaxHeaderBlockLength))
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kRequestHeadersTooLong);
    return block;
}

bool URLRequestObject::getCredentials(std::string& user, std::string& password) const
{
    String* const name = m_user.value();
    if (!name || name->length() == 0)
        return false;
    user = utf8Of(name);
    if (String* const secret = m_password.value(); secret && secret->length() != 0)
        password = utf8Of(secret);
    return true;
}

bool findLoginCredentials(PlayerAvmCore* core, const vello::UrlResolution& url, std::string& user,
                          std::string& password)
{
    ScriptObject* const credentials = core->loginCredentials();
    if (url.m_host.length() == 0 || !credentials)
        return false;
    auto* const toplevel = static_cast<PlayerToplevel*>(credentials->vtable()->toplevel());
    const std::string host = url.m_host.c_str();
    const std::string withPort = host + ":" + std::to_string(url.m_port);
    Atom found = toplevel->getPublicProperty(credentials->atom(), core->internStringUTF8(withPort.c_str()));
    if (isNullOrUndefined(found) && (url.m_port == 80 || url.m_port == 443))
        found = toplevel->getPublicProperty(credentials->atom(), core->internStringUTF8(host.c_str()));
    if (isNullOrUndefined(found))
        return false;
    const Atom name = toplevel->getPublicProperty(found, core->internConstantString("user"));
    if (!isNullOrUndefined(name))
        user = utf8Of(core->atomToString(name));
    const Atom secret = toplevel->getPublicProperty(found, core->internConstantString("pw"));
    if (!isNullOrUndefined(secret))
        password = utf8Of(core->atomToString(secret));
    return true;
}

void URLRequestObject::openStream(URLStreamBase* stream, int32_t securityMode, vello::SecurityContext* context)
{
    const std::optional<std::string> headers = buildHeaderBlock(&stream->m_contentTypeWithoutBody);
    const std::string method = utf8Of(m_method.value());
    const std::string userAgent = utf8Of(m_userAgent.value());
    const std::vector<uint8_t> body = getPostData();
    vello::UrlResolution url;
    resolveURL(url);

    PlayerToplevel* const toplevel = playerToplevel();
    vello::CorePlayer* const player = corePlayerOf(toplevel);
    std::string sourceUrl;
    stream->m_digest.reset();
    if (m_digest) {
        stream->m_digest = m_digest;
        std::string cached = player->loading().m_loading.lookupSignedLibrary(*m_digest, url.m_url.c_str());
        if (!cached.empty()) {
            sourceUrl = url.m_url.c_str();
            url.setUrl(cached.c_str(), vello::UrlResolution::kUtf8Mode, false);
            stream->m_cachedPath = std::move(cached);
        }
    }

    vello::UrlStreamRequest request;
    request.url = url;
    request.body = body.empty() ? nullptr : body.data();
    request.bodyLength = uint32_t(body.size());
    request.headers = headers ? headers->c_str() : nullptr;
    if (securityMode != 0)
        request.security = std::make_unique<vello::UrlStreamSecurity>(gc(), context, securityMode);
    request.countedHandle = true;
    request.cacheSourceUrl = sourceUrl.empty() ? nullptr : sourceUrl.c_str();
    request.loadKind = context ? context->swfVersion() : 0;
    request.domainEnvironment = nullptr;
    request.callerNumber = -1;
    request.method = method.c_str();
    request.userAgent = userAgent.c_str();
    request.manageCookies = m_manageCookies;
    request.followRedirects = m_followRedirects;
    request.useCache = m_useCache;
    request.cacheResponse = m_cacheResponse;
    request.idleTimeout = m_idleTimeout;
    request.idleTimeoutGiven = true;
    request.authenticate = m_authenticate;
    request.synchronous = m_startDetached;
    request.reportStatus = m_httpAll;
    request.platformFlag = false;
    stream->open(std::move(request));
    // The stream belongs to the movie whose code opened it: stopping that movie's content
    // closes it (ASyncManager::shutDownClientsOf).
    stream->movie = toplevel->getCurrentScriptPlayer();

    std::string user;
    std::string password;
    if (!getCredentials(user, password))
        findLoginCredentials(playerCoreOf(toplevel), url, user, password);
    if (!user.empty()) {
        stream->m_userName = std::move(user);
        stream->m_password = std::move(password);
    }
}

void URLRequestObject::onHeaderDecision(vello::SecurityCallbackData& decision, int32_t allowed)
{
    auto& player = static_cast<vello::CorePlayer&>(*decision.m_player);
    vello::NetworkASync* const client = player.messageManager().findClient(decision.m_clientId);
    vello::URLStream* const stream = client ? client->asUrlStream() : nullptr;
    if (auto* const waiting = dynamic_cast<URLStreamBase*>(stream))
        waiting->onSecurityDecision(allowed);
}

} // namespace ovrik
