#include "net/http/DhcpMsg.h"

#include "memory/Random.h"
#include "platform/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vello {

static_assert(DhcpMsg::kHeaderSize == 240, "the fixed fields and the cookie fill 240 bytes");
static_assert(offsetof(DhcpMsg::Header, m_xid) == 4 && offsetof(DhcpMsg::Header, m_ciaddr) == 12
                  && offsetof(DhcpMsg::Header, m_chaddr) == 28 && offsetof(DhcpMsg::Header, m_file) == 108
                  && offsetof(DhcpMsg::Header, m_cookie) == 236,
              "the fixed fields lie at their wire offsets");

DhcpOption::DhcpOption(uint8_t code, uint8_t length, const uint8_t* data)
    : m_code(code)
{
    if (length == 0 || !data)
        return;
    m_length = length;
    m_data = std::make_unique<uint8_t[]>(length);
    std::memcpy(m_data.get(), data, length);
}

std::unique_ptr<DhcpOption> DhcpOption::withByte(uint8_t code, uint8_t value)
{
    return std::make_unique<DhcpOption>(code, 1, &value);
}

std::unique_ptr<DhcpOption> DhcpOption::withText(uint8_t code, std::string_view text)
{
    TARMO_ASSERT(text.size() <= UINT8_MAX);
    return std::make_unique<DhcpOption>(code, uint8_t(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
}

DhcpOption::~DhcpOption()
{
    std::unique_ptr<DhcpOption> rest = std::move(m_next);
    while (rest)
        rest = std::move(rest->m_next);
}

bool DhcpOption::parse(const uint8_t*& position, size_t& remaining)
{
    if (remaining == 0)
        return false;
    m_code = *position++;
    --remaining;
    if (isSingleByte())
        return true;
    if (remaining == 0)
        return false;
    const uint8_t length = *position++;
    --remaining;
    // An option with nothing in it is malformed: it rejects the whole datagram.
    if (length == 0 || length > remaining)
        return false;
    m_length = length;
    m_data = std::make_unique<uint8_t[]>(length);
    std::memcpy(m_data.get(), position, length);
    position += length;
    remaining -= length;
    return true;
}

DhcpMsg::DhcpMsg(uint8_t op)
{
    m_header.m_op = op;
    // A cheap transaction id: the replies are matched by their vendor class and tag, not
    // by it.
    const double noise = Gelmo::clockNoise();
    const uint32_t xid = noise < 0 ? 0 : uint32_t(noise);
    std::memcpy(m_header.m_xid, &xid, sizeof xid);
    std::memcpy(m_header.m_cookie, kMagicCookie, sizeof kMagicCookie);
    addOption(DhcpOption::withText(DhcpOption::kVendorClass, kVendorClassSent));
    addOption(std::make_unique<DhcpOption>());
}

void DhcpMsg::addOption(std::unique_ptr<DhcpOption> option)
{
    const uint8_t code = option->m_code;
    std::unique_ptr<DhcpOption>* link = &m_options;
    while (*link) {
        DhcpOption& here = **link;
        if (code != DhcpOption::kPad) {
            if (here.m_code == code) {
                link = &here.m_next;
                break;
            }
            if (here.m_code > code)
                break;
        }
        link = &here.m_next;
    }
    option->m_next = std::move(*link);
    *link = std::move(option);
}

const DhcpOption* DhcpMsg::findOption(uint8_t code, const DhcpOption* after) const
{
    for (const DhcpOption* option = after ? after->next() : firstOption(); option; option = option->next()) {
        if (option->m_code == code)
            return option;
    }
    return nullptr;
}

std::vector<uint8_t> DhcpMsg::serialize() const
{
    size_t size = kHeaderSize;
    for (const DhcpOption* option = firstOption(); option; option = option->next())
        size += option->isSingleByte() ? 1 : 2 + option->m_length;

    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), &m_header, kHeaderSize);
    uint8_t* out = bytes.data() + kHeaderSize;
    for (const DhcpOption* option = firstOption(); option; option = option->next()) {
        *out++ = option->m_code;
        if (option->isSingleByte())
            continue;
        *out++ = option->m_length;
        if (option->m_length > 0) {
            std::memcpy(out, option->data(), option->m_length);
            out += option->m_length;
        }
    }
    return bytes;
}

bool DhcpMsg::parse(const uint8_t* bytes, size_t length)
{
    clearOptions();
    if (length < kHeaderSize)
        return false;
    std::memcpy(&m_header, bytes, kHeaderSize);
    if (std::memcmp(m_header.m_cookie, kMagicCookie, sizeof kMagicCookie) != 0)
        return false;
    const uint8_t* position = bytes + kHeaderSize;
    size_t remaining = length - kHeaderSize;
    while (remaining > 0) {
        auto option = std::make_unique<DhcpOption>();
        if (!option->parse(position, remaining))
            return false;
        addOption(std::move(option));
    }
    return true;
}

uint32_t DhcpMsg::xid() const
{
    uint32_t xid;
    std::memcpy(&xid, m_header.m_xid, sizeof xid);
    return xid;
}

} // namespace vello
