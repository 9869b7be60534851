#include "platform/UserDefaults.h"

namespace platform {

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

void UserDefaults::setFile(const std::string& path)
{
    PlistValue values = path.empty() ? PlistValue::dictionary({}) : PlistReader::readDictionaryFile(path);
    MutexLocker locker(m_mutex);
    m_values = std::move(values);
}

bool UserDefaults::boolForKey(std::string_view key) const
{
    MutexLocker locker(m_mutex);
    const PlistValue* value = m_values.find(key);
    return value && value->boolValue();
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const
{
    MutexLocker locker(m_mutex);
    const PlistValue* value = m_values.find(key);
    if (!value || !value->asString())
        return std::nullopt;
    return *value->asString();
}

} // namespace platform
