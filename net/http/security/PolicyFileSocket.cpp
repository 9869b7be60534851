#include "net/http/security/PolicyFileSocket.h"

#include "net/http/security/PolicyFile.h"
#include "net/http/security/PolicyFileManager.h"
#include "net/http/security/SecurityHost.h"

#include "player/core/XmlTokenizer.h"

#include <cstring>
#include <string>

namespace vello {

namespace {

// "<policy-file-request/>" with its NUL.
constexpr char kPolicyRequest[] = "<policy-file-request/>";
static_assert(sizeof kPolicyRequest == 23);

bool isBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool isByteOrderMarkOnly(const char* text)
{
    if (!text)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t length = 0;
    if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        length = 3;
    else if ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))
        length = 2;
    else
        return false;
    for (const char* p = text + length; *p; ++p) {
        if (!isBlankByte(*p))
            return false;
    }
    return true;
}

bool checkSocketPolicyStart(const char* text)
{
    XmlTokenizer tokenizer;
    tokenizer.init(text, 6, false, false, true);
    XmlTag tag;
    for (bool first = true;; first = false) {
        // Tokens that run out or break off leave a reply that may yet be complete.
        if (tokenizer.next(tag, kPlayerEntityTable) != XmlResult::kToken)
            return true;
        if (first && tag.m_type == XmlTokenType::Text && isByteOrderMarkOnly(tag.m_text))
            continue;
        if (tag.m_type == XmlTokenType::Declaration || tag.m_type == XmlTokenType::Doctype)
            continue;
        return tag.m_type == XmlTokenType::Tag && std::strcmp(tag.m_text, "cross-domain-policy") == 0;
    }
}

PolicyFileSocket::PolicyFileSocket(PolicyFileManager& manager, PolicyFile& policy)
    : m_manager(manager)
    , m_policy(&policy)
{
}

PolicyFileSocket::~PolicyFileSocket()
{
    if (m_policy)
        m_policy->m_socket = nullptr;
}

void PolicyFileSocket::start()
{
    if (!m_transport) {
        sendRequest(1);
        return;
    }
    PolicyFile& file = *m_policy;
    if (file.m_addressBound)
        m_transport->connectTo(file.m_address, file.m_host.c_str(), file.m_port);
    else
        m_transport->connect(file.m_host.c_str(), file.m_port);
}

void PolicyFileSocket::sendRequest(int32_t failure)
{
    if (m_done || !m_policy)
        return;
    if (failure == 0) {
        m_manager.socketConnected(m_policy);
        m_transport->send(reinterpret_cast<const uint8_t*>(kPolicyRequest), sizeof kPolicyRequest);
        return;
    }
    m_done = true;
    m_manager.socketPolicyDone(m_policy, false, nullptr);
    m_buffer.reset();
    detach();
    release();
}

bool PolicyFileSocket::grow(size_t count)
{
    const int64_t needed = int64_t(m_length) + int64_t(count);
    if (m_capacity >= needed)
        return true;
    if (int64_t(count) + m_capacity >= kReplyLimit) {
        m_policy->m_socketError = 1;
        return false;
    }
    const int32_t capacity =
        m_capacity + kGrowthStep * ((int32_t(needed) - m_capacity + 1) / kGrowthStep + 1);
    auto* const block = static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(capacity), Gelmo::AllocFlags::CanFail));
    if (!block)
        return false;
    if (m_length)
        std::memcpy(block, m_buffer.get(), size_t(m_length));
    m_buffer.reset(block);
    m_capacity = capacity;
    return true;
}

void PolicyFileSocket::onData(bool error, const uint8_t* bytes, size_t count)
{
    if (m_done || !m_policy)
        return;
    if (error || !grow(count))
        m_failed = true;
    if (!m_failed && count) {
        std::memcpy(m_buffer.get() + m_length, bytes, count);
        m_length += int32_t(count);
        if (std::memchr(bytes, 0, count)) {
            m_terminated = true;
            if (m_transport)
                m_transport->close();
            finish();
            return;
        }
        if (!m_probed) {
            m_probed = true;
            const std::string soFar(reinterpret_cast<const char*>(m_buffer.get()), size_t(m_length));
            if (!checkSocketPolicyStart(soFar.c_str())) {
                m_policy->m_socketError = 2;
                m_failed = true;
            }
        }
    }
    if (m_failed)
        fail();
}

void PolicyFileSocket::finish()
{
    if (m_done || !m_policy)
        return;
    if (m_length == 0) {
        m_failed = true;
    } else if (!m_terminated) {
        if (m_length == m_capacity && !growByOne())
            m_failed = true;
        else
            m_buffer.get()[m_length++] = 0;
    }
    m_done = true;
    if (m_failed)
        m_manager.socketPolicyDone(m_policy, false, nullptr);
    else
        m_manager.socketPolicyDone(m_policy, true, reinterpret_cast<const char*>(m_buffer.get()));
    m_buffer.reset();
    detach();
    release();
}

bool PolicyFileSocket::growByOne()
{
    auto* const block = static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(m_capacity) + 1, Gelmo::AllocFlags::CanFail));
    if (!block)
        return false;
    std::memcpy(block, m_buffer.get(), size_t(m_length));
    m_buffer.reset(block);
    ++m_capacity;
    return true;
}

void PolicyFileSocket::fail()
{
    m_done = true;
    m_manager.socketPolicyDone(m_policy, false, nullptr);
    if (m_transport)
        m_transport->close();
    m_buffer.reset();
    detach();
    release();
}

void PolicyFileSocket::detach()
{
    PolicyFile* const policy = m_policy;
    if (!policy)
        return;
    // A file still loading hears of the failure first.
    if (policy->m_state == PolicyFileState::Loading && !m_done) {
        m_done = true;
        m_manager.socketPolicyDone(policy, false, nullptr);
    }
    policy->m_socket = nullptr;
    m_policy = nullptr;
    if (m_transport)
        m_transport->close();
    release();
}

void PolicyFileSocket::release()
{
    m_released = true;
}

} // namespace vello
