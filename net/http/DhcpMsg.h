// DHCP messages for proxy auto-discovery: the INFORM request the discovery client
// broadcasts and the ACK replies it reads (the message layout of RFC 2131, options as in
// RFC 2132). Nothing else in the runtime speaks DHCP. Player-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vello {

// One option of a message: a code and its data bytes.
class DhcpOption {
public:
    static constexpr uint8_t kPad = 0;
    static constexpr uint8_t kVendorSpecific = 43;
    static constexpr uint8_t kMessageType = 53;
    static constexpr uint8_t kParameterRequestList = 55;
    static constexpr uint8_t kVendorClass = 60;
    static constexpr uint8_t kEnd = 255;

    // The end option: code 255, no data.
    DhcpOption() = default;
    // Copies `length` bytes of `data`; a length of 0 or no data gives an option without
    // data, of length 0.
    DhcpOption(uint8_t code, uint8_t length, const uint8_t* data);
    // An option of one data byte, and one of a text's bytes without a terminator (at most
    // 255 of them: what the length byte counts).
    static std::unique_ptr<DhcpOption> withByte(uint8_t code, uint8_t value);
    static std::unique_ptr<DhcpOption> withText(uint8_t code, std::string_view text);
    // Unlinks the options after this one one at a time, so a long list never recurses.
    ~DhcpOption();

    DhcpOption(const DhcpOption&) = delete;
    DhcpOption& operator=(const DhcpOption&) = delete;

    // Reads one option at `position` and advances it and `remaining` past it: pad and
    // end are the code byte alone, every other option a code, a length and that many
    // data bytes. False when the bytes run out first or the length is 0.
    bool parse(const uint8_t*& position, size_t& remaining);

    uint8_t code() const { return m_code; }
    uint8_t length() const { return m_length; }
    // Null when the length is 0.
    const uint8_t* data() const { return m_data.get(); }
    std::string_view text() const { return {reinterpret_cast<const char*>(m_data.get()), m_length}; }
    const DhcpOption* next() const { return m_next.get(); }

    // Pad and end are written as their code byte alone.
    bool isSingleByte() const { return m_code == kPad || m_code == kEnd; }

private:
    friend class DhcpMsg;

    std::unique_ptr<DhcpOption> m_next;
    uint8_t m_code = kEnd;
    uint8_t m_length = 0;
    std::unique_ptr<uint8_t[]> m_data;
};

class DhcpMsg {
public:
    static constexpr uint8_t kOpRequest = 1;
    static constexpr uint8_t kOpReply = 2;
    // Values of the message-type option.
    static constexpr uint8_t kTypeOffer = 2;
    static constexpr uint8_t kTypeAck = 5;
    static constexpr uint8_t kTypeInform = 8;

    // The vendor class a request names, and the classes a reply may name.
    static constexpr std::string_view kVendorClassSent = "Quenby Vello Proxy Auto-Discovery";
    static constexpr std::string_view kVendorClassesAccepted[] = {kVendorClassSent,
                                                                  "Brakemoor Vello Proxy Auto-Discovery"};

    // The fixed fields, every one of them bytes exactly as on the wire (multi-byte fields
    // are not converted), so each member's offset is its wire offset.
    struct Header {
        uint8_t m_op = 0;
        uint8_t m_htype = 0;
        uint8_t m_hlen = 0;
        uint8_t m_hops = 0;
        uint8_t m_xid[4] = {};
        uint8_t m_secs[2] = {};
        uint8_t m_bootpFlags[2] = {};
        uint8_t m_ciaddr[4] = {};
        uint8_t m_yiaddr[4] = {};
        uint8_t m_siaddr[4] = {};
        uint8_t m_giaddr[4] = {};
        uint8_t m_chaddr[16] = {};
        uint8_t m_sname[64] = {};
        uint8_t m_file[128] = {};
        uint8_t m_cookie[4] = {};
    };
    static constexpr uint8_t kMagicCookie[4] = {0x63, 0x82, 0x53, 0x63};
    // The fixed fields with the cookie: the shortest message.
    static constexpr size_t kHeaderSize = sizeof(Header);

    // An empty message, no options, for parsing.
    DhcpMsg() = default;
    // The discovery request's skeleton: the op, a transaction id from the clock noise,
    // the cookie, and the options vendor class and end.
    explicit DhcpMsg(uint8_t op);

    DhcpMsg(const DhcpMsg&) = delete;
    DhcpMsg& operator=(const DhcpMsg&) = delete;

    // Keeps the options sorted by code: a new option goes before the first option with a
    // greater code, right after the first option with the same code when that comes
    // first, and a pad at the very end.
    void addOption(std::unique_ptr<DhcpOption> option);
    // The first option with the code, or the next one after `after`.
    const DhcpOption* findOption(uint8_t code, const DhcpOption* after = nullptr) const;
    void clearOptions() { m_options.reset(); }
    const DhcpOption* firstOption() const { return m_options.get(); }

    // The fixed fields, the cookie and the options in list order.
    std::vector<uint8_t> serialize() const;
    // Replaces this message with the datagram's. False, with the options read so far
    // kept, when it is shorter than the header, has another cookie, or holds an option
    // that does not parse; pad bytes after the end option are read as options.
    bool parse(const uint8_t* bytes, size_t length);

    const Header& header() const { return m_header; }
    // The transaction id in the host's byte order.
    uint32_t xid() const;

private:
    Header m_header;
    std::unique_ptr<DhcpOption> m_options;
};

} // namespace vello
