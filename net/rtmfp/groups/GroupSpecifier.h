// Group specifier texts, as the player's group and stream objects hand them over: "G:"
// and hexadecimal digits (either case) of an option list. Each option is a VLU length,
// then (when the length is not 0) a VLU type and the value's bytes. The first empty
// option is the marker: the options before it name the group, those after it carry
// authorisations and extras that leave the group id alone.
//
// The group id digests the naming characters exactly as written, so spellings of one
// option list in another letter case are other groups. Flag options act by presence.
// When an option recurs the last one wins; bootstrap peers, stream names and multicast
// addresses collect every occurrence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RTMFP {

class ICryptoAdapter;

// The option types the join reads.
enum class SpecifierOption : uint32_t {
    Routing = 0,
    Multicast = 1,
    ObjectReplication = 2,
    Posting = 3,
    PublishDigest = 5,
    PostingDigest = 7,
    MulticastAddress = 10,
    BootstrapPeer = 11,
    ServerChannel = 12,
    PeerToPeerDisabled = 13,
    PublishAuthorization = 21,
    PostingAuthorization = 23,
    MulticastMemberUpdates = 27,
    StreamName = 33,
    Version = 127,
};

// A password option: the salt, then the SHA-256 digest of salt and password.
struct SpecifierDigest {
    bool present = false;
    std::vector<uint8_t> salt;
    uint8_t digest[32] = {};
};

struct SpecifierAuthorization {
    bool present = false;
    std::vector<uint8_t> password;
};

struct GroupSpecifierReading {
    // Characters of the text that name the group: "G:" and the digits before the marker,
    // or the whole text when there is none.
    size_t prefixLength = 2;
    bool routing = false;
    bool multicast = false;
    bool objectReplication = false;
    bool posting = false;
    bool serverChannel = false;
    bool peerToPeerDisabled = false;
    bool multicastMemberUpdates = false;
    SpecifierDigest publishDigest;
    SpecifierDigest postingDigest;
    SpecifierAuthorization publishAuthorization;
    SpecifierAuthorization postingAuthorization;
    // Raw option values; an address is checked when the join registers it.
    std::vector<std::vector<uint8_t>> multicastAddresses;
    // Peer IDs as raw bytes, in order of their contents and without repeats.
    std::vector<std::vector<uint8_t>> bootstrapPeers;
    std::vector<std::vector<uint8_t>> streamNames;
};

// 0 when the text is null, lacks "G:", is not hexadecimal after it, or holds an
// unreadable or overrunning option header before the first marker; 2 when a
// peer-to-peer-disabled option precedes the marker; else 1 (also for no options).
int checkGroupSpecifier(const char* text);

// The whole walk of a join: false rejects the specifier (besides the check's faults, a
// type that does not fit its option, a digest option under 32 bytes, or a version other
// than 0 or 1).
bool readGroupSpecifier(const char* text, GroupSpecifierReading* out);

// A right of the joining handle: absent flag withholds it, a flag without a digest grants
// it, else the authorisation must digest (with the salt in front) to the digest.
bool authorizeRight(bool flag, const SpecifierDigest& digest, const SpecifierAuthorization& authorization);

// The group id: 64 lowercase hexadecimal characters of the adapter's hash over the
// naming characters; empty when the hash fails.
std::string specifierGroupId(const char* text, size_t prefixLength, ICryptoAdapter* crypto);

// The group text the members authenticate with: the naming characters, and for a
// peer-to-peer-disabled group 32 random bytes in lowercase hexadecimal, so that no two
// creations of it meet; empty when the random bytes fail.
std::string specifierGroupText(const char* text, const GroupSpecifierReading& reading, ICryptoAdapter* crypto);

} // namespace RTMFP
