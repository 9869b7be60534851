// The File's asynchronous operations (`copyToAsync`, `moveToAsync`, `deleteFileAsync`,
// `deleteDirectoryAsync`, `moveToTrashAsync`, `getDirectoryListingAsync`) as works of the
// player's background work manager: the native checks on the main thread as its
// synchronous twin does, the worker runs the file-system part with a file manager of its
// own, and the main thread completes the work with one event on the File: "complete" or
// "ioError", for a listing "directoryListing" or "ioError".
//
// A File has at most one work outstanding: its `m_pendingWork` and the work's `m_file`
// always go together. Cancelling, the File's destruction or the completion detaches them;
// a detached work dispatches nothing, and one whose `run` had not started does nothing.
#pragma once

#include "player/core/BackgroundWork.h"

#include "memory/GCRoot.h"
#include "memory/WriteBarrier.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vello {
class CoreFileManager;
}

namespace ovrik {

class FileObject;

class FileBackgroundWork : public Gelmo::GCRoot, public vello::BackgroundWork {
public:
    // Main thread: a work for `file`, which it holds counted until it is detached.
    explicit FileBackgroundWork(FileObject* file);
    // Detaches when still attached.
    ~FileBackgroundWork() override;

    // Main thread: "complete", or "ioError" with the error; nothing once detached.
    void complete(vello::CorePlayer* player) override;
    // Main thread, when the manager stops with the work waiting or running: detached here,
    // as the worker deletes a work that finishes after its manager closed.
    void cancel() override { detach(); }
    // Main thread: the File and the work let go of each other.
    void detach();

    int32_t m_errorCode = 0;
    const std::string m_filePath;
    Gelmo::RCPtr<FileObject> m_file;

protected:
    // Worker thread: the work was detached before it started.
    bool detached() const { return m_detached.load(); }

private:
    // `m_file` as the worker may read it: only the main thread touches the reference.
    std::atomic<bool> m_detached{false};
};

class FileDeleteBackgroundWork final : public FileBackgroundWork {
public:
    using FileBackgroundWork::FileBackgroundWork;
    void run(vello::BackgroundServices& services) override;
};

class DirectoryDeleteBackgroundWork final : public FileBackgroundWork {
public:
    DirectoryDeleteBackgroundWork(FileObject* file, bool deleteContents);
    void run(vello::BackgroundServices& services) override;

    const bool m_deleteContents;
};

class MoveToTrashBackgroundWork final : public FileBackgroundWork {
public:
    using FileBackgroundWork::FileBackgroundWork;
    void run(vello::BackgroundServices& services) override;
};

// The copy and the move: 3014 onto the File itself or a directory that holds it.
class TransferBackgroundWork : public FileBackgroundWork {
public:
    TransferBackgroundWork(FileObject* file, std::string destinationPath, bool overwrite);
    void run(vello::BackgroundServices& services) final;

    const std::string m_destinationPath;
    const bool m_overwrite;

protected:
    virtual bool transfer(vello::CoreFileManager& manager) = 0;
};

class CopyBackgroundWork final : public TransferBackgroundWork {
public:
    using TransferBackgroundWork::TransferBackgroundWork;

private:
    bool transfer(vello::CoreFileManager& manager) override;
};

class MoveBackgroundWork final : public TransferBackgroundWork {
public:
    using TransferBackgroundWork::TransferBackgroundWork;

private:
    bool transfer(vello::CoreFileManager& manager) override;
};

class DirectoryListBackgroundWork final : public FileBackgroundWork {
public:
    // `directoryFile`: what the File's "resolvePath" answers for ".".
    DirectoryListBackgroundWork(FileObject* file, uint32_t childFlags, FileObject* directoryFile);
    // The entry names, in the system's order; none for an item that is no directory, 3003
    // when nothing is at the path.
    void run(vello::BackgroundServices& services) override;
    // In the File's code context: "directoryListing" with one new File per name, which
    // take the listed File's flags and redline as the synchronous listing's do; an
    // exception of a listener is reported as uncaught.
    void complete(vello::CorePlayer* player) override;
    // The directory File goes on the main thread too.
    void cancel() override;

    std::vector<std::string> m_names;
    const uint32_t m_childFlags;
    Gelmo::RCPtr<FileObject> m_directoryFile;
};

} // namespace ovrik
