#include "vm/core/ApiVersion.h"

#include <bit>
#include <utility>

namespace ovrik {

ApiVersions::ApiVersions(int32_t first, int32_t count, std::vector<std::string> versionedUris,
                         std::vector<ApiMask> compatibility)
    : m_first(first)
    , m_count(count)
    , m_versionedUris(std::move(versionedUris))
    , m_compatibility(std::move(compatibility))
{
    TARMO_ASSERT(count >= 0 && count <= kMaxCount);
    TARMO_ASSERT(first >= 0 && int64_t(first) + count <= kLastVersionMarker - kFirstVersionMarker);
    TARMO_ASSERT(m_compatibility.size() == size_t(count));
}

int32_t ApiVersions::versionIndex(ApiMask mask) const
{
    if (!std::has_single_bit(mask))
        return 0;
    const int32_t bit = std::countr_zero(mask);
    return bit < m_count ? bit : 0;
}

UriVersion ApiVersions::readUriVersion(const UnitText& uri) const
{
    if (!endsWithVersionMarker(uri))
        return {uri.length(), 0};
    const int32_t version = int32_t(uri[uri.length() - 1]) - kFirstVersionMarker - m_first;
    const bool known = version >= 0 && version <= m_count;
    return {uri.length() - 1, known ? ApiMask(1) << version : 0};
}

bool ApiVersions::isVersionedURI(const UnitText& uri) const
{
    if (m_versionedUris.empty())
        return false;
    if (uri.isEmpty())
        return true;
    for (const std::string& versioned : m_versionedUris) {
        if (equalUnits(uri, UnitText::latin1(versioned)))
            return true;
    }
    return false;
}

} // namespace ovrik
