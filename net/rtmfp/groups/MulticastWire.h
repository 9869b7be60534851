// The wire forms and small rules of multicast streams: how a published message is cut
// into fragments, the fragment message of the data flow, the availability and push
// request messages of the control flow, the rule for pushing a fragment to a neighbour,
// and the stream metadata message with the settings it carries.
//
// Fragment flags: 0x20 the first fragment of a message, 0x10 a non-zero count of
// fragments that follow is on the wire, 0x02 no payload for the application (a
// keepalive), 0x01 the end of the stream.
#pragma once

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/IndexSet.h"

#include <cstdint>
#include <vector>

namespace RTMFP {

enum MulticastFragmentFlag : uint8_t {
    kFragmentFirst = 0x20,
    kFragmentFollowing = 0x10,
    kFragmentSilent = 0x02,
    kFragmentEnd = 0x01,
};

enum MulticastControlType : uint8_t {
    kStreamMetadata = 0x21,
    kStreamAvailability = 0x22,
    kStreamPushRequest = 0x23,
    kStreamWindowStart = 0x2a,
    kStreamFetch = 0x2b,
};

constexpr uint32_t kMaxFragmentPayload = 1024;
// An availability bitmap covers at most this many numbers below the highest.
constexpr uint32_t kMaxAvailabilityBits = 8192;

// The payload sizes of the fragments of a message: as few fragments of at most 1,024
// bytes as hold it, of nearly equal sizes (the larger ones later; 2,050 bytes go as 683,
// 683 and 684); one empty fragment for an empty message.
std::vector<uint32_t> fragmentSizes(uint32_t length);

struct FragmentMessage {
    uint8_t flags = 0;
    uint64_t seq = 0;
    uint32_t following = 0;
    const uint8_t* payload = nullptr; // inside the message read
    uint32_t payloadLength = 0;
};

// The flag byte (0x10 added when fragments follow), the VLU number, the VLU count when
// fragments follow, the payload.
bool appendFragmentMessage(uint8_t flags, uint64_t seq, uint32_t following, const uint8_t* payload,
                           uint32_t length, RTMFPUtil::Data* out);
// False for an empty message or an unreadable number or count; a count too large for 32
// bits saturates.
bool readFragmentMessage(const uint8_t* bytes, uint32_t length, FragmentMessage* out);

// The availability message (type byte included) of the numbers held above the peer's
// window start: empty, or the highest h followed by a bitmap whose bit k says h - 1 - k
// is held, cut to the 8,192 numbers below h.
bool appendAvailability(const RTMFPUtil::IndexSet& held, uint64_t peerWindowStart, RTMFPUtil::Data* out);
// The body after the type byte into `out` (emptied first); a bitmap reaching below 1 is
// cut. False when nothing was announced.
bool readAvailability(const uint8_t* body, uint32_t length, RTMFPUtil::IndexSet* out);

// Whether a fragment goes to a neighbour that asked for pushes: not below its window
// start, not already held there, and its residue's bit set in the mask it sent.
bool wantsPush(uint64_t seq, uint64_t peerWindowStart, const RTMFPUtil::IndexSet& peerHeld,
               const RTMFPUtil::BitVector& pushMask);

struct StreamSettings {
    static constexpr uint32_t kMinWindowMs = 40;
    static constexpr uint32_t kMaxIdleMs = 450000;
    uint32_t windowMs = 8000;
    uint32_t idleMs = 120000;
    uint32_t availabilityPeriodMs = 100;
    uint32_t fetchPeriodMs = 2500;
    uint32_t pushLimit = 0;
    bool availabilityToAll = false;
    // The window is never below 40 ms.
    void setWindow(uint32_t ms) { windowMs = ms < kMinWindowMs ? kMinWindowMs : ms; }
};

struct StreamMetadata {
    const uint8_t* key = nullptr; // inside the message read
    uint32_t keyLength = 0;
    bool hasNative = false;
    const uint8_t* native = nullptr;
    uint32_t nativeLength = 0;
    const uint8_t* description = nullptr; // inside the message read; null when absent
    uint32_t descriptionLength = 0;
    StreamSettings settings;
};

// 0x21, then the native parameters (when given), the key, the push and to-all marks, the
// four periods and the publisher's description (when given) as options.
bool appendStreamMetadata(const uint8_t* key, uint32_t keyLength, const StreamSettings& settings,
                          const RTMFPUtil::Data* native, RTMFPUtil::Data* out,
                          const RTMFPUtil::Data* description = nullptr);
// Options until the end or a zero length; false for a message not starting with 0x21, an
// option that cannot be read or runs past the end, a second key or description or an
// unreadable period.
// The idle limit is held to 450,000 ms and the window to at least 40; unknown types are
// skipped. `out->settings` starts from what the caller put there.
bool readStreamMetadata(const uint8_t* bytes, uint32_t length, StreamMetadata* out);

} // namespace RTMFP
