// The player's file dialogs over the platform's, the modal bracket of their wait, and the
// machine's clipboard text the script clipboard reaches.
#include "player/host/CorePlayer.h"
#include "player/host/CoreGlobals.h"
#include "player/host/FramePacing.h"

#include "platform/FileDialog.h"

namespace vello {

platform::Clipboard& CorePlayer::platformClipboard()
{
    if (m_platformClipboard)
        return *m_platformClipboard;
    return m_globals ? m_globals->platformClipboard() : m_ownClipboard;
}

platform::FileDialog* CorePlayer::fileDialog() const
{
    return m_globals ? m_globals->fileDialog() : nullptr;
}

platform::ImagePicker* CorePlayer::imagePicker() const
{
    return m_globals ? m_globals->imagePicker() : nullptr;
}

platform::CameraPicker* CorePlayer::cameraPicker() const
{
    return m_globals ? m_globals->cameraPicker() : nullptr;
}

int32_t CorePlayer::openFileDialog(int32_t, bool multiple, SecurityContext*, const FileFilterTable* filters,
                                   const char* defaultPath, const std::string*)
{
    m_openDialogAnswer.reset();
    platform::FileDialog* const dialog = fileDialog();
    if (!dialog)
        return 0;
    std::vector<platform::DialogFilter> shown;
    if (filters) {
        const size_t count = filters->filterCount();
        for (size_t n = 0; n < count; ++n)
            shown.push_back({filters->texts[3 * n], filters->texts[3 * n + 1], filters->texts[3 * n + 2]});
    }
    m_openDialogAnswer = dialog->open(multiple, shown, defaultPath ? defaultPath : "");
    return 0;
}

bool CorePlayer::waitFileDialog()
{
    return m_openDialogAnswer.has_value();
}

bool CorePlayer::getFileDialogResult(int32_t, std::vector<std::string>& paths, SecurityContext*, bool)
{
    std::optional<std::vector<std::string>> answer = std::exchange(m_openDialogAnswer, std::nullopt);
    if (!answer)
        return false;
    paths = std::move(*answer);
    return true;
}

int32_t CorePlayer::openSaveDialog(SecurityContext*, const char* defaultName, const char* defaultPath,
                                   const std::string*)
{
    m_saveDialogAnswer.reset();
    if (platform::FileDialog* const dialog = fileDialog())
        m_saveDialogAnswer = dialog->save(defaultName ? defaultName : "", defaultPath ? defaultPath : "");
    return 0;
}

bool CorePlayer::waitSaveDialog()
{
    return m_saveDialogAnswer.has_value();
}

std::unique_ptr<SaveDialogResult> CorePlayer::getSaveDialogResult()
{
    std::optional<std::string> answer = std::exchange(m_saveDialogAnswer, std::nullopt);
    return answer ? std::make_unique<SaveDialogResult>(std::move(*answer)) : nullptr;
}

void CorePlayer::enterModal()
{
    framePacing().beginModalSuspend();
}

void CorePlayer::leaveModal()
{
    framePacing().endModalSuspend();
}

} // namespace vello
