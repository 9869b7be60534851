// The member list a neighbour sends on its main flow: who it knows around the receiver's
// place on the ring, and at which addresses.
//
// After the type byte 0x0a comes a header option list ended by 0x00: option 0 (no
// value) asks for the receiver's list in reply, option 15 (no value) says the sender has
// too many neighbours, option 13 is the receiver's address as the sender sees it (one
// wire address), option 10 the sender's own addresses (wire addresses back to back);
// other types are skipped. Then member records to the end of the message: a VLU length
// and that many bytes of peer identity, a VLU age in seconds, and an option list ended
// by 0x00 of which only option 10, the member's addresses, is read.
#pragma once

#include "net/rtmfp/util/Sockaddr.h"

#include <cstddef>
#include <cstdint>

namespace RTMFPUtil {
class Data;
}

namespace RTMFP {

constexpr uint8_t kMemberListType = 0x0a;
constexpr uint64_t kMemberListAskReply = 0;
constexpr uint64_t kMemberListAddresses = 10;
constexpr uint64_t kMemberListObservedAddress = 13;
constexpr uint64_t kMemberListOverfull = 15;
// At most this many addresses are kept of a header or of one member record.
constexpr size_t kMemberListMaxAddresses = 8;

// An address worth trying: every address but IPv6 link-local ones (fe80::/10), which
// name nothing away from the sender's own link.
bool isUsableMemberAddress(const RTMFPUtil::Sockaddr& address);

// The writers; on failure `out` is cut back to what it was. The header: the type byte,
// options 0 and 15 as asked, option 13 with `observed` (when not null) as origin 2,
// option 10 with `own` (when there are any), the terminator.
bool appendMemberListHeader(bool askReply, bool overfull, const RTMFPUtil::Sockaddr* observed,
                            const RTMFPUtil::Sockaddr* const* own, size_t ownCount, RTMFPUtil::Data* out);
// One record: the identity, the age and the usable ones of `addresses` in option 10
// (left out when none is usable), then the terminator.
bool appendMemberRecord(const uint8_t* peerIdentity, uint32_t peerIdentityLength, uint32_t ageSecs,
                        const RTMFPUtil::Sockaddr* const* addresses, size_t addressCount, RTMFPUtil::Data* out);

struct MemberListHeader {
    bool askReply = false;
    bool overfull = false;
    // Option 10 was present: its addresses replace what was known of the sender.
    bool addressesSeen = false;
    bool hasObservedAddress = false;
    RTMFPUtil::Sockaddr observedAddress;
    // Header addresses as given (not tested for usability), up to the room the caller
    // leaves.
    RTMFPUtil::Sockaddr addresses[kMemberListMaxAddresses];
    size_t addressCount = 0;
};

struct MemberRecord {
    const uint8_t* peerIdentity = nullptr;
    uint32_t peerIdentityLength = 0;
    uint32_t ageSecs = 0; // saturating at 2^32 - 1
    // The usable addresses, up to kMemberListMaxAddresses.
    RTMFPUtil::Sockaddr addresses[kMemberListMaxAddresses];
    size_t addressCount = 0;
};

class MemberListReader {
public:
    // `message` is the whole message, its type byte included. `headerRoom` is how many
    // header addresses may be kept (the receiver's set already holds the sender's far
    // address). False when the message is not a member list, or when a length or an
    // address of the header runs past its option or the message: the whole message is
    // then to be abandoned.
    bool readHeader(const uint8_t* message, size_t length, size_t headerRoom, MemberListHeader* out);
    // The next record; false at the end of the message or at a truncated record, which
    // ends the records quietly.
    bool nextRecord(MemberRecord* out);

private:
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_end = nullptr;
};

} // namespace RTMFP
