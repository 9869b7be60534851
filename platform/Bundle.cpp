#include "platform/Bundle.h"

#include "platform/FileData.h"
#include "platform/Paths.h"

namespace platform {

namespace {

bool isPlainName(std::string_view name)
{
    return name.find('/') == std::string_view::npos && name != ".." && name != ".";
}

} // namespace

Bundle& Bundle::main()
{
    static Bundle bundle(directoryOf(executablePath()));
    return bundle;
}

void Bundle::setMainBundlePath(std::string path)
{
    main().setPath(std::move(path));
}

Bundle::Bundle(std::string path)
    : m_path(std::move(path))
{
}

void Bundle::setPath(std::string path)
{
    MutexLocker locker(m_mutex);
    m_path = std::move(path);
    ++m_pointings;
    m_info.reset();
}

uint64_t Bundle::pointings() const
{
    MutexLocker locker(m_mutex);
    return m_pointings;
}

std::string Bundle::bundlePath() const
{
    MutexLocker locker(m_mutex);
    return m_path;
}

const PlistValue& Bundle::infoDictionary() const
{
    MutexLocker locker(m_mutex);
    if (!m_info) {
        m_info = PlistReader::readDictionaryFile(m_path + "/Info.plist");
        if (!m_overrides.empty()) {
            const PlistValue::Dictionary* read = m_info->asDictionary();
            PlistValue::Dictionary merged = read ? *read : PlistValue::Dictionary{};
            for (const auto& [key, value] : m_overrides)
                merged.insert_or_assign(key, value);
            m_info = PlistValue::dictionary(std::move(merged));
        }
    }
    return *m_info;
}

void Bundle::overrideInfoValue(const std::string& key, std::optional<PlistValue> value)
{
    MutexLocker locker(m_mutex);
    if (value)
        m_overrides.insert_or_assign(key, std::move(*value));
    else
        m_overrides.erase(key);
    ++m_pointings;
    m_info.reset();
}

const PlistValue* Bundle::infoValue(std::string_view key) const
{
    return infoDictionary().find(key);
}

std::string Bundle::executableName() const
{
    if (const PlistValue* name = infoValue("CFBundleExecutable"); name && name->asString())
        return *name->asString();
    return lastComponent(executablePath());
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const
{
    if (name.empty() || !isPlainName(name) || !isPlainName(type))
        return std::nullopt;
    // Appended piece by piece: no temporary strings (GCC 12 at -O3 also misreads
    // `"." + std::string(type)` as an overlapping copy and warns).
    std::string path = resourcePath();
    path += '/';
    path += name;
    if (!type.empty()) {
        path += '.';
        path += type;
    }
    if (!isRegularFile(path))
        return std::nullopt;
    return path;
}

} // namespace platform
