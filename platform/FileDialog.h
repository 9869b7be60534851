// The machine's file dialogs: one to pick files to open, one to pick where to save. The
// headless backend answers from its input script's `dialog` lines, in the order the
// dialogs open; a window of SDL2, which has no file dialog, cancels every one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One scripted answer: the paths picked to open, the destination picked to save, or a
// cancel.
struct DialogAnswer {
    enum class Kind { Open, Save, Cancel };
    Kind kind = Kind::Cancel;
    std::vector<std::string> paths;

    bool operator==(const DialogAnswer&) const = default;
};

// One entry of the file-type list a dialog shows.
struct DialogFilter {
    std::string description;
    std::string extensions;
    std::string macTypes;
};

class FileDialog {
public:
    virtual ~FileDialog() = default;

    // The paths picked (one unless `multiple`); none when the user cancelled.
    virtual std::optional<std::vector<std::string>> open(bool multiple, const std::vector<DialogFilter>& filters,
                                                         const std::string& defaultPath) = 0;
    // The destination picked; none when the user cancelled.
    virtual std::optional<std::string> save(const std::string& defaultName, const std::string& defaultPath) = 0;
};

// Answers from a list, one answer per dialog, in order; with none left, or an answer of
// the other kind, the dialog is cancelled (the answer is used up all the same).
class ScriptedFileDialog final : public FileDialog {
public:
    explicit ScriptedFileDialog(std::vector<DialogAnswer> answers = {})
        : m_answers(std::move(answers))
    {
    }

    std::optional<std::vector<std::string>> open(bool multiple, const std::vector<DialogFilter>& filters,
                                                 const std::string& defaultPath) override;
    std::optional<std::string> save(const std::string& defaultName, const std::string& defaultPath) override;

    // More answers after those not yet used.
    void append(DialogAnswer answer) { m_answers.push_back(std::move(answer)); }
    size_t remaining() const { return m_answers.size() - m_next; }
    // What the last dialog was shown: its filters, its default name and path.
    const std::vector<DialogFilter>& lastFilters() const { return m_lastFilters; }
    const std::string& lastDefaultName() const { return m_lastDefaultName; }
    const std::string& lastDefaultPath() const { return m_lastDefaultPath; }

private:
    std::optional<DialogAnswer> take(DialogAnswer::Kind kind);

    std::vector<DialogAnswer> m_answers;
    size_t m_next = 0;
    std::vector<DialogFilter> m_lastFilters;
    std::string m_lastDefaultName;
    std::string m_lastDefaultPath;
};

// Cancels every dialog: the window has none to show.
class CancellingFileDialog final : public FileDialog {
public:
    std::optional<std::vector<std::string>> open(bool, const std::vector<DialogFilter>&, const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> save(const std::string&, const std::string&) override { return std::nullopt; }
};

} // namespace platform
