// The runtime's own resources (interface texts, dialog descriptions) and its localised
// string tables: files looked up in one resource folder, then in its per-language
// folders ("<language>_<region>.lproj", "en.lproj"), without a system bundle's loading.
#pragma once

#include "player/host/StringsFile.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

class TarmoBundle {
public:
    // The identifier of the runtime's own framework bundle.
    static constexpr const char* kBundleIdentifier = "invalid.tarmo.runtime";

    // The framework bundle's version folder: "<main bundle>/Frameworks/TarmoRuntime",
    // then "Versions", then "1.0".
    static std::string defaultBundlePath();
    // A bundle over the framework's "Resources" folder.
    static std::unique_ptr<TarmoBundle> tarmobundle();

    // A bundle over `resourcePath` (none finds nothing).
    explicit TarmoBundle(std::optional<std::string> resourcePath = std::nullopt);

    const std::optional<std::string>& resourcePath() const { return m_resourcePath; }
    // The string tables read so far, by file name.
    const std::map<std::string, StringsTable, std::less<>>& resourceDictionary() const { return m_resourceDictionary; }

    // The folder's own file first, then the file in the folder of each of the user's
    // preferred languages in order, then the English one; none when no such file exists.
    std::optional<std::string> pathForLocalizedResource(std::string_view name) const;
    // The same for `name` with the extension `type`.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
    // Interface files are not loaded on this host: the file is looked up and false
    // answered.
    bool loadNibNamed(std::string_view name) const;
    // The value of `key` in the table `table` ("Localizable" when empty), read from its
    // strings file on first use; a table that failed to read is looked for again next
    // time. Without a value: `value` when not empty, else the key, else the empty text.
    std::string localizedStringForKey(const std::optional<std::string>& key, std::string_view value,
                                      std::string_view table);

private:
    const StringsTable* table(const std::string& fileName);

    std::optional<std::string> m_resourcePath;
    std::map<std::string, StringsTable, std::less<>> m_resourceDictionary;
};

} // namespace runtime
