// What the player's file dialogs take and give, and the player's file reference manager
// as the player knows it. The manager's class lives above the player (it dispatches to
// script objects): the player makes it through `CorePlayer::createFileReferenceManager`,
// services it once per frame and deletes it with itself or at a reset.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vello {

class CorePlayer;

// The file types of a browse dialog: one triple of texts (description, extension list,
// Macintosh type list) per filter in the script's order, then at least one empty triple
// and one more empty text that end the table.
struct FileFilterTable {
    std::vector<std::string> texts;

    // The filters stored: the triples before the first with an empty description.
    size_t filterCount() const
    {
        size_t count = 0;
        while (3 * count + 2 < texts.size() && !texts[3 * count].empty())
            ++count;
        return count;
    }
};

// The destination a save dialog picked.
class SaveDialogResult {
public:
    explicit SaveDialogResult(std::string path)
        : m_path(std::move(path))
    {
    }
    virtual ~SaveDialogResult() = default;
    // The chosen path (UTF-8).
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

class FileReferenceService {
public:
    virtual ~FileReferenceService() = default;
    // The per-frame step: browse requests move on, transfers deliver their events.
    virtual void service() = 0;
};

// The manager of the file references' own floor, which the base player makes.
using FileReferenceServiceMaker = std::unique_ptr<FileReferenceService> (*)(CorePlayer& player);

} // namespace vello
