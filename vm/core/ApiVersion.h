// API versions: which release of the class libraries a name belongs to.
//
// Names of the libraries are versioned by their namespace: a namespace carries a mask
// with one bit per API version that may see it, and code sees a name when its own
// version's bit is in that mask. In a URI of an ABC block the version is written as a
// trailing private-use character (the marker): 0xE000 + the version number. The core
// is told the first version number, how many versions there are, which URIs are
// versioned, and per version the mask of the versions compatible with it.
//
// Everything here works on plain code units, so the namespace table and the block
// reader share it.
#pragma once

#include "vm/core/UnitText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovrik {

// One bit per API version, bit i standing for the first version + i.
using ApiMask = uint32_t;

// The private-use units that may end a URI as a version marker.
inline constexpr char16_t kFirstVersionMarker = 0xE000;
inline constexpr char16_t kLastVersionMarker = 0xF8FF;

constexpr bool isVersionMarker(char16_t unit)
{
    return unit >= kFirstVersionMarker && unit <= kLastVersionMarker;
}

// Whether the last unit of `uri` is a version marker (false for the empty URI).
inline bool endsWithVersionMarker(const UnitText& uri)
{
    return !uri.isEmpty() && isVersionMarker(uri[uri.length() - 1]);
}

// What the last unit of a URI says about its version.
struct UriVersion {
    // The length of the URI without a marker: one less than the whole when the URI ends
    // in any private-use unit, whether or not it names a known version.
    int32_t length = 0;
    // The mask of the version the marker names; 0 when it names none of the core's
    // versions (the caller then applies its default mask).
    ApiMask mask = 0;
};

class ApiVersions {
public:
    // The most versions a mask can tell apart; a marker may also name the version just
    // past the last one, so one bit stays free.
    static constexpr int32_t kMaxCount = 31;

    // No versions: nothing is versioned.
    ApiVersions() = default;
    // `compatibility` holds one mask per version; `versionedUris` the URIs (Latin-1)
    // whose names are versioned.
    ApiVersions(int32_t first, int32_t count, std::vector<std::string> versionedUris,
                std::vector<ApiMask> compatibility);

    int32_t first() const { return m_first; }
    int32_t count() const { return m_count; }

    // The mask of the newest version, the one the core's own code runs under; 0 when
    // there are no versions.
    ApiMask currentMask() const { return m_count > 0 ? ApiMask(1) << (m_count - 1) : 0; }
    // The masks of the versions compatible with version `index` (0 for the first).
    ApiMask compatibilityMask(int32_t index) const
    {
        TARMO_ASSERT(index >= 0 && index < m_count);
        return m_compatibility[size_t(index)];
    }
    // The index of the version a mask names: its bit number when it has exactly one
    // bit and that bit is one of the versions, else 0 (the first).
    int32_t versionIndex(ApiMask mask) const;

    // Reads the marker at the end of `uri`. A unit from 0xE000 + first to 0xE000 +
    // first + count (both ends included) names the version 1 << (unit - 0xE000 - first).
    UriVersion readUriVersion(const UnitText& uri) const;

    // False when there are no versioned URIs; true for the empty URI; otherwise whether
    // the URI equals one of the versioned URIs unit by unit.
    bool isVersionedURI(const UnitText& uri) const;

    const std::vector<std::string>& versionedUris() const { return m_versionedUris; }

private:
    int32_t m_first = 0;
    int32_t m_count = 0;
    std::vector<std::string> m_versionedUris;
    std::vector<ApiMask> m_compatibility;
};

} // namespace ovrik
