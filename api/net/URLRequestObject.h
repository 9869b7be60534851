// The native half of vello.net.URLRequest, URLRequestDefaults and URLVariables, and the
// operations every loader reads a request through: the URL with its GET data, the
// resolved URL record, the POST body, the multipart check, the header block, the
// credentials, and openStream, which fills a script-facing URL stream with all of it.
//
// Whether a request serves application content (`m_httpAll`) is decided once, when it is
// made, by the runtime permission "httpAll" of the code that makes it; only such a
// request reads and writes the seven options, may use another method than GET and POST,
// and sends its headers past the script's own filter instead of the list of refused
// names. The option defaults are copied from URLRequestDefaults' statics at construction.
//
// Login credentials live in the core's one credentials object for the core's life, keyed
// "host:port" or by the bare host; they never reach a log, a trace or an error text.
#pragma once

#include "player/script2/RequestHeaderBlock.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vello {
class SecurityCallbackData;
class SecurityContext;
class UrlResolution;
} // namespace vello

namespace ovrik {

class PlayerAvmCore;
class PlayerToplevel;
class String;
class URLStreamBase;

using RequestDigest = std::array<uint8_t, 32>;

// The class object of URLRequestDefaults, which keeps where its nine static variables
// live so that native code reads their current values.
class URLRequestDefaultsClass : public ClassClosure {
public:
    explicit URLRequestDefaultsClass(VTable* cvtable);

    // --- Natives ---

    // The core's login-credentials object, made on first use (a plain Object).
    Atom initLoginCredentials();
    // The player's default user-agent text.
    String* initUA();

    // --- The current statics ---

    bool followRedirects() const { return flag(m_followRedirects); }
    bool manageCookies() const { return flag(m_manageCookies); }
    bool authenticate() const { return flag(m_authenticate); }
    bool useCache() const { return flag(m_useCache); }
    bool cacheResponse() const { return flag(m_cacheResponse); }
    double idleTimeout() const;
    String* userAgent() const { return reference<String>(m_userAgent); }
    String* defaultUserAgent() const { return reference<String>(m_defaultUserAgent); }
    Atom loginCredentials() const;

    playerglobal::slots::URLRequestDefaults_class m_slots;

private:
    // A Boolean static is true when its stored word is not zero.
    bool flag(uint32_t offset) const
    {
        return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(this) + offset) != 0;
    }
    template <class T>
    T* reference(uint32_t offset) const
    {
        return *reinterpret_cast<T* const*>(reinterpret_cast<const char*>(this) + offset);
    }

    // Byte offsets in this object, in the order the class declares the variables.
    uint32_t m_followRedirects = 0;
    uint32_t m_manageCookies = 0;
    uint32_t m_authenticate = 0;
    uint32_t m_useCache = 0;
    uint32_t m_cacheResponse = 0;
    uint32_t m_idleTimeout = 0;
    uint32_t m_userAgent = 0;
    uint32_t m_defaultUserAgent = 0;
    uint32_t m_loginCredentials = 0;
};

// The class object of URLVariables, whose instances are plain dynamic objects.
class URLVariablesClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

class URLRequestClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // A request whose flag and options are settled (the construction's native steps).
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::URLRequest_class m_slots;
};

class URLRequestObject : public ScriptObject {
public:
    static constexpr int32_t kMaxHeaderBlockLength = 8'191;

    URLRequestObject(VTable* vtable, ScriptObject* delegate);
    // Releases the fields from the password back to the URL.
    ~URLRequestObject() override;

    // The permission check of the running code and the defaults' copy.
    void initialise();

    // --- Natives ---

    String* get_url() const { return m_url.value(); }
    void set_url(String* url) { m_url.set(gc(), this, url); }
    Atom get_data() const { return m_data; }
    void set_data(Atom data);
    String* get_contentType() const { return m_contentType.value(); }
    void set_contentType(String* type) { m_contentType.set(gc(), this, type); }
    ArrayObject* get_requestHeaders() const { return m_requestHeaders.value(); }
    void setRequestHeaders(ArrayObject* headers) { m_requestHeaders.set(gc(), this, headers); }
    String* get_method() const { return m_method.value(); }
    // TypeError 2007 for null; ArgumentError 2008 for anything but "get", "GET", "post"
    // and "POST" outside the application sandbox.
    void setMethod(String* method);
    // 64 upper-case hexadecimal digits, or null.
    String* get_digest() const;
    // Null clears; anything but 64 hexadecimal digits is ArgumentError 2034, and the
    // digest stays as it was.
    void set_digest(String* digest);

    // The options: SecurityError 3205 outside the application sandbox.
    bool get_followRedirects() const { return readOption(m_followRedirects); }
    void set_followRedirects(bool value) { writeOption(m_followRedirects, value); }
    bool get_manageCookies() const { return readOption(m_manageCookies); }
    void set_manageCookies(bool value) { writeOption(m_manageCookies, value); }
    bool get_useCache() const { return readOption(m_useCache); }
    void set_useCache(bool value) { writeOption(m_useCache, value); }
    bool get_cacheResponse() const { return readOption(m_cacheResponse); }
    void set_cacheResponse(bool value) { writeOption(m_cacheResponse, value); }
    bool get_authenticate() const { return readOption(m_authenticate); }
    void set_authenticate(bool value) { writeOption(m_authenticate, value); }
    double get_idleTimeout() const { return readOption(m_idleTimeout); }
    void _SetIdleTimeout(double value) { writeOption(m_idleTimeout, value); }
    String* get_userAgent() const;
    // Null stores the player's default.
    void set_userAgent(String* value);

    // --- What loaders read ---

    // The URL, with the data's text after "?" for a GET (after "&" where the URL holds a
    // query already). TypeError 2007 without a URL.
    String* getRequestURL();
    // The request URL resolved for the running code's context.
    void resolveURL(vello::UrlResolution& out);
    bool hasPostData() const;
    // The POST body: a ByteArray's bytes, or the data's text as UTF-8 (in the system code
    // page under System.useCodePage); empty for none.
    std::vector<uint8_t> getPostData();
    // The player's multipart check of the POST body, 0 when there is none.
    int32_t checkMultipartPostData();
    // The content-type line and the header lines, or none without a header list.
    // `contentTypeGiven`, when given, tells whether the content type is the script's.
    std::optional<std::string> buildHeaderBlock(bool* contentTypeGiven);
    // The request's own user and password (UTF-8): false without a user.
    bool getCredentials(std::string& user, std::string& password) const;
    // Fills `stream` with the request for code of `context`; `securityMode` 0 makes no
    // security record. The stream belongs to the running code's movie.
    void openStream(URLStreamBase* stream, int32_t securityMode, vello::SecurityContext* context);

    // The completion of a script-facing stream's security decision: the stream that
    // waits, found by its client number, hears the verdict unless it is gone.
    static void onHeaderDecision(vello::SecurityCallbackData& decision, int32_t allowed);

    bool httpAll() const { return m_httpAll; }
    // The options as they stand, for the player's own requests (no sandbox check).
    String* userAgentOption() const { return m_userAgent.value(); }
    bool manageCookiesOption() const { return m_manageCookies; }
    bool startDetached() const { return m_startDetached; }
    const std::optional<RequestDigest>& digest() const { return m_digest; }

private:
    friend class URLRequestClass;

    PlayerToplevel* playerToplevel() const;
    // SecurityError 3205 unless the request serves application content.
    void requireHttpAll() const;
    template <class T>
    T readOption(T field) const
    {
        requireHttpAll();
        return field;
    }
    template <class T>
    void writeOption(T& field, T value)
    {
        requireHttpAll();
        field = value;
    }
    // The shouldFilterHTTPHeader of the script's request.
    class CPolicyBasedHTTPHeaderFilter;

    Gelmo::WriteBarrierRC<String> m_url;
    Atom m_data = nullObjectAtom;
    Gelmo::WriteBarrierRC<String> m_contentType;
    Gelmo::WriteBarrierRC<ArrayObject> m_requestHeaders;
    // Always interned.
    Gelmo::WriteBarrierRC<String> m_method;
    std::optional<RequestDigest> m_digest;
    bool m_followRedirects = true;
    Gelmo::WriteBarrierRC<String> m_userAgent;
    bool m_useCache = true;
    bool m_cacheResponse = true;
    double m_idleTimeout = 0;
    bool m_manageCookies = true;
    // Not set by any member of these classes: only the stream's open and URLStream.load
    // read it.
    bool m_startDetached = false;
    bool m_authenticate = true;
    Gelmo::WriteBarrierRC<String> m_user;
    Gelmo::WriteBarrierRC<String> m_password;
    bool m_httpAll = false;
};

// The stored credentials for the host of `url`: "host:port", then on ports 80 and 443
// the bare host. False when nothing is stored (the outputs stay as they were).
bool findLoginCredentials(PlayerAvmCore* core, const vello::UrlResolution& url, std::string& user,
                          std::string& password);

} // namespace ovrik
