#include "api/media/SoundURLStream.h"

#include "api/media/SoundObject.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"

#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/UrlResolution.h"

#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"

#include <cctype>
#include <cstring>
#include <string>

namespace ovrik {

namespace {

// A URL as redirects are compared: percent escapes decoded, one trailing '/' dropped.
std::string comparisonForm(const char* url)
{
    std::string out;
    for (const char* p = url; *p; ++p) {
        if (p[0] == '%' && std::isxdigit(uint8_t(p[1])) && std::isxdigit(uint8_t(p[2]))) {
            out.push_back(char(std::stoi(std::string(p + 1, 2), nullptr, 16)));
            p += 2;
        } else {
            out.push_back(*p);
        }
    }
    if (!out.empty() && out.back() == '/')
        out.pop_back();
    return out;
}

// Whether two URLs differ in their comparison forms, ASCII case ignored.
bool urlsDiffer(const char* a, const char* b)
{
    return !vello::stringEqualNoCase(comparisonForm(a).c_str(), comparisonForm(b).c_str());
}

// The response URL as the sound names it: a requested query replaces the response's, and
// an "mhtml:" answer names the part before its first '!'.
std::string effectiveUrl(const char* response, const char* request)
{
    std::string effective = response;
    if (const char* query = std::strchr(request, '?'))
        effective = effective.substr(0, effective.find('?')) + query;
    if (const char* rest = vello::skipPrefixNoCase(response, "mhtml:")) {
        const std::string part = rest;
        effective = part.substr(0, part.find('!'));
    }
    return effective;
}

} // namespace

SoundURLStream::SoundURLStream(vello::CorePlayer* player, SoundObject* sound)
    : URLStreamBase(player)
    , m_sound(sound)
{
}

SoundURLStream::~SoundURLStream()
{
    if (!isClosedStream())
        close();
    m_sound.clear();
}

void SoundURLStream::onClosed()
{
    URLStreamBase::onClosed();
    // The last reference may go with the sound's own release: held to the end.
    const Gelmo::RCPtr<SoundObject> sound = std::move(m_sound);
    if (sound && sound->stream() == this)
        sound->streamClosed(true);
}

bool SoundURLStream::forwardToPlayer()
{
    if (isClosedStream() || !m_sound)
        return false;
    m_opened = true;
    const Gelmo::RCPtr<SoundObject> sound = m_sound;
    sound->dispatchSimpleEvent(sound->core()->internConstantString("open"), false, false);
    return !isClosedStream();
}

void SoundURLStream::setLength(int32_t length)
{
    if (isClosedStream() || !m_sound)
        return;
    const Gelmo::RCPtr<SoundObject> sound = m_sound;
    sound->m_bytesTotal = length == -1 ? 0 : length;
    sound->dispatchProgress();
}

bool SoundURLStream::checkResponseUrl(const char* url)
{
    if (isClosedStream() || !m_sound)
        return true;
    SoundObject& sound = *m_sound;
    const char* const requestUrl = m_firstUrl.m_url.c_str();
    const std::string effective = effectiveUrl(url ? url : "", requestUrl);

    vello::UrlResolution record;
    record.resolveRelative(effective.c_str(), nullptr, false);
    sound.m_url.set(sound.gc(), &sound, sound.core()->newStringUTF8(record.m_url.c_str()));
    vello::SecurityContext* const creating = sound.creatingContext();
    sound.m_sound.m_securityContext = m_player->securityContexts().getContextForUrl(
        record, creating ? creating->swfVersion() : 0,
        creating ? creating->getSandboxType() : vello::kSandboxLocalWithFile);
    sound.m_redirected = urlsDiffer(requestUrl, effective.c_str());

    // Content that may not read local files gets no local answer: the load fails.
    vello::SecurityContext* const requesting = m_requestingContext;
    if (record.m_protocol == vello::UrlResolution::kProtocolFile && requesting) {
        const int32_t sandbox = requesting->getSandboxType();
        if (sandbox != vello::kSandboxRuntime && sandbox != vello::kSandboxApplication
            && requesting->getUrl().m_protocol != vello::UrlResolution::kProtocolFile
            && requesting != m_player->securityContexts().getPlayerUiContext()
            && m_player->localSecurityEnforcement().m_enforce) {
            m_player->filterUrlThroughHost(effective.c_str(), requesting->getUrl().m_url.c_str());
            abort();
            return false;
        }
    }
    return true;
}

void SoundURLStream::writeData(const uint8_t* bytes, int32_t count)
{
    if (isClosedStream())
        return;
    const Gelmo::RCPtr<SoundObject> sound = m_sound;
    if (!sound)
        return;
    sound->appendData(bytes, count);
    if (count > 0 && !isClosedStream()) {
        sound->m_bytesLoaded += uint32_t(count);
        sound->dispatchProgress();
    }
}

void SoundURLStream::finish()
{
    if (isClosedStream())
        return;
    if (const Gelmo::RCPtr<SoundObject> sound = m_sound)
        sound->onLoadComplete();
    close();
}

void SoundURLStream::abort()
{
    if (isClosedStream())
        return;
    const Gelmo::RCPtr<SoundObject> sound = m_sound;
    close();
    if (sound && m_player && !m_player->isQuitting())
        sound->dispatchStreamError(m_requestUrl.m_url.c_str());
}

void SoundURLStream::onRedirectRefused(const char* url, int32_t)
{
    if (isClosedStream())
        return;
    const Gelmo::RCPtr<SoundObject> sound = std::move(m_sound);
    if (!sound)
        return;
    sound->dispatchLoadSecurityError(errors::kSandboxHeadersDenied, m_requestingContext, url);
    if (sound->stream() == this)
        sound->streamClosed(false);
}

} // namespace ovrik
