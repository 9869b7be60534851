#include "platform/EmbeddedSection.h"

// The linker gathers every embedding's record into the section "tarmo_embedded" and
// marks its bounds with these symbols; weak, so an executable that embeds nothing links.
extern "C" {
extern const platform::EmbeddedRecord __start_tarmo_embedded[] __attribute__((weak));
extern const platform::EmbeddedRecord __stop_tarmo_embedded[] __attribute__((weak));
}

namespace platform {

std::optional<std::span<const uint8_t>> embeddedSection(std::string_view name)
{
    const EmbeddedRecord* record = __start_tarmo_embedded;
    const EmbeddedRecord* end = __stop_tarmo_embedded;
    if (!record || !end)
        return std::nullopt;
    for (; record < end; ++record) {
        if (record->name == name)
            return std::span<const uint8_t>(record->start, size_t(record->end - record->start));
    }
    return std::nullopt;
}

} // namespace platform
