// The membership hello: the first message on a neighbour's main flow, which names the
// group it wants to join, proves the sender may join it, and may name the member it
// meant to reach.
//
// The message is the type byte 0x01, then options (a VLU length, then inside that
// length a VLU type and the value) until the message ends or an option of length 0
// marks the end. Type 0 carries the group identifier, type 1 the authorisation value,
// type 3 the identity of the member the sender wants; other types are skipped, and a
// later option of a type replaces an earlier one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RTMFPUtil {
class Data;
}

namespace RTMFP {

class BasicCryptoKey;
class ICryptoAdapter;

struct MembershipHello {
    // Each points into the parsed message; null when the option was absent.
    const uint8_t* groupId = nullptr;
    uint32_t groupIdLength = 0;
    const uint8_t* authorization = nullptr;
    uint32_t authorizationLength = 0;
    const uint8_t* peerIdentity = nullptr;
    uint32_t peerIdentityLength = 0;
};

constexpr uint8_t kMembershipHelloType = 0x01;
constexpr uint64_t kHelloOptionGroupId = 0;
constexpr uint64_t kHelloOptionAuthorization = 1;
constexpr uint64_t kHelloOptionPeerIdentity = 3;

// False (and `out` left in an unspecified state) for a message shorter than 2 bytes,
// another type byte, an option whose length or type cannot be read or overruns the
// message, or no group identifier. A zero-length group identifier counts as present.
bool parseMembershipHello(const uint8_t* bytes, size_t length, MembershipHello* out);

// Appends a hello of the group identifier, the authorisation value when there is one
// and the wanted member's identity when known (nulls leave them out); no terminator.
// On failure `out` is cut back to what it was.
bool appendMembershipHello(const uint8_t* groupId, uint32_t groupIdLength, const uint8_t* authorization,
                           uint32_t authorizationLength, const uint8_t* peerIdentity,
                           uint32_t peerIdentityLength, RTMFPUtil::Data* out);

// The authorisation value proves knowledge of the group's authorisation key without
// sending it: the HMAC, under that key, of the session's crossing nonce, which only the
// two ends of the session know. The sender digests its far nonce, the receiver checks
// against its near nonce, the same bytes.
//
// The value the sender puts in option 1, into `out` (replacing its bytes); false when a
// nonce or the digest cannot be had.
bool membershipAuthorization(ICryptoAdapter* crypto, const BasicCryptoKey* sessionKey,
                             const RTMFPUtil::Data* authKey, RTMFPUtil::Data* out);
// True when there is no authorisation key (any value, or none, passes). Otherwise the
// value must be the digest over the near nonce exactly: same length, same bytes; a
// missing session key, nonce or digest fails.
bool checkMembershipAuthorization(ICryptoAdapter* crypto, const BasicCryptoKey* sessionKey,
                                  const RTMFPUtil::Data* authKey, const uint8_t* value, uint32_t length);

} // namespace RTMFP
