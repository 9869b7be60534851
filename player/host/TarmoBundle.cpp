#include "player/host/TarmoBundle.h"

#include "memory/Locale.h"

#include "platform/Bundle.h"
#include "platform/FileData.h"

#include <span>

namespace runtime {

namespace {

std::optional<std::string> existing(std::string path)
{
    if (platform::isRegularFile(path))
        return path;
    return std::nullopt;
}

} // namespace

std::string TarmoBundle::defaultBundlePath()
{
    return platform::Bundle::main().bundlePath() + "/Frameworks/TarmoRuntime/Versions/1.0";
}

std::unique_ptr<TarmoBundle> TarmoBundle::tarmobundle()
{
    return std::make_unique<TarmoBundle>(defaultBundlePath() + "/Resources");
}

TarmoBundle::TarmoBundle(std::optional<std::string> resourcePath)
    : m_resourcePath(std::move(resourcePath))
{
}

std::optional<std::string> TarmoBundle::pathForLocalizedResource(std::string_view name) const
{
    if (!m_resourcePath)
        return std::nullopt;
    const std::string folder = *m_resourcePath + "/";
    if (auto path = existing(folder + std::string(name)))
        return path;
    const std::string_view languages = Gelmo::preferredLanguages();
    for (size_t start = 0; start <= languages.size();) {
        size_t end = languages.find(';', start);
        if (end == std::string_view::npos)
            end = languages.size();
        if (const std::optional<Gelmo::Locale> locale = Gelmo::parseLocale(languages.substr(start, end - start))) {
            std::string language = locale->language;
            if (!locale->region.empty())
                language += "_" + locale->region;
            if (auto path = existing(folder + language + ".lproj/" + std::string(name)))
                return path;
        }
        start = end + 1;
    }
    return existing(folder + "en.lproj/" + std::string(name));
}

std::optional<std::string> TarmoBundle::pathForResource(std::string_view name, std::string_view type) const
{
    std::string file(name);
    if (!type.empty())
        file.append(".").append(type);
    return pathForLocalizedResource(file);
}

bool TarmoBundle::loadNibNamed(std::string_view name) const
{
    (void)pathForResource(name, "nib");
    return false;
}

const StringsTable* TarmoBundle::table(const std::string& fileName)
{
    if (const auto found = m_resourceDictionary.find(fileName); found != m_resourceDictionary.end())
        return &found->second;
    const std::optional<std::string> path = pathForLocalizedResource(fileName);
    const std::optional<std::string> bytes = path ? platform::readWholeFile(*path) : std::nullopt;
    if (!bytes)
        return nullptr;
    std::optional<StringsTable> parsed =
        parseStringsFile(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    if (!parsed)
        return nullptr;
    return &m_resourceDictionary.emplace(fileName, std::move(*parsed)).first->second;
}

std::string TarmoBundle::localizedStringForKey(const std::optional<std::string>& key, std::string_view value,
                                               std::string_view tableName)
{
    const std::string fileName = std::string(tableName.empty() ? "Localizable" : tableName) + ".strings";
    const StringsTable* strings = table(fileName);
    if (strings && key) {
        if (const auto found = strings->find(*key); found != strings->end())
            return found->second;
    }
    if (!value.empty())
        return std::string(value);
    return key.value_or("");
}

} // namespace runtime
