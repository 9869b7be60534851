#include "platform/FileDialog.h"

namespace platform {

std::optional<DialogAnswer> ScriptedFileDialog::take(DialogAnswer::Kind kind)
{
    if (m_next >= m_answers.size())
        return std::nullopt;
    DialogAnswer& answer = m_answers[m_next++];
    if (answer.kind != kind)
        return std::nullopt;
    return answer;
}

std::optional<std::vector<std::string>> ScriptedFileDialog::open(bool multiple, const std::vector<DialogFilter>& filters,
                                                                 const std::string& defaultPath)
{
    m_lastFilters = filters;
    m_lastDefaultName.clear();
    m_lastDefaultPath = defaultPath;
    std::optional<DialogAnswer> answer = take(DialogAnswer::Kind::Open);
    if (!answer || answer->paths.empty())
        return std::nullopt;
    // A dialog of one file picks one.
    if (!multiple)
        answer->paths.resize(1);
    return std::move(answer->paths);
}

std::optional<std::string> ScriptedFileDialog::save(const std::string& defaultName, const std::string& defaultPath)
{
    m_lastFilters.clear();
    m_lastDefaultName = defaultName;
    m_lastDefaultPath = defaultPath;
    std::optional<DialogAnswer> answer = take(DialogAnswer::Kind::Save);
    if (!answer || answer->paths.size() != 1)
        return std::nullopt;
    return std::move(answer->paths.front());
}

} // namespace platform
