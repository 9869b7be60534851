// The random-access byte stores under the local media loader. The loader reads FLV tags
// and MP4 samples out of a source on its own thread while, for pushed sources, the main
// thread keeps appending the bytes that arrive. `BaseIO` is the interface: one recursive
// lock, one saved reading position and the operations; `MemIO` keeps the bytes in
// memory pages, `ReadFileIO` is a read-only view of a local file and `TempFileIO` keeps
// the bytes in a temporary file of the file manager.
//
// The saved-position protocol: the reading side brackets its work with `lock(true)` ...
// `unlock(true)`, so that it goes on exactly where it left off; the writing side brackets
// with `lock(false)` ... `unlock(false)`, moves to the end with `seekTo(0, SeekEnd)` and
// writes, never touching the saved position. Only `lock` and `unlock` take the lock
// (and the file-backed `open`s and destructors); every other operation relies on its
// caller holding it. Every operation reports failure through its result alone.
#pragma once

#include "memory/CriticalSection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vello {
class CoreFileManager;
class IVelloFileReadOnly;
class IVelloFileReadWriteTemp;
} // namespace vello

namespace media {

enum SeekOrigin : int { SeekCurrent = 0, SeekBegin = 1, SeekEnd = 2 };

class BaseIO {
public:
    BaseIO() = default;
    virtual ~BaseIO() = default;
    BaseIO(const BaseIO&) = delete;
    BaseIO& operator=(const BaseIO&) = delete;
    // Sources live in the plain allocator.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Enters the lock. With `restorePosition`, a source with no saved position adopts the
    // current one as the reading position, and one with a saved position moves back there.
    void lock(bool restorePosition);
    // With `savePosition` the current position becomes the saved one; then leaves the lock.
    void unlock(bool savePosition);

    virtual bool open() = 0;
    // `whence` is a `SeekOrigin`; any other value leaves the position.
    virtual bool seek(int64_t offset, int whence, int64_t* newPosition) = 0;
    // Up to `length` bytes; fewer (0 at the end) is still a success.
    virtual bool read(void* destination, uint32_t length, uint32_t* got) = 0;
    virtual bool write(const void* source, uint32_t length) = 0;
    virtual bool tell(int64_t* position) = 0;
    virtual bool size(int64_t* size) = 0;
    virtual bool isOpen() = 0;

    // -1 while none was saved.
    int64_t savedPosition() const { return m_savedPosition; }
    bool seekTo(int64_t offset, int whence);

protected:
    // The file-backed sources take it themselves to open and to close their file.
    Gelmo::CriticalSection& criticalSection() { return m_lock; }

private:
    Gelmo::CriticalSection m_lock;
    int64_t m_savedPosition = -1;
};

// Bytes in pages of 256 KiB, allocated as writes reach them; the page table is fixed, so
// stored bytes never move and a source holds at most 4 GiB.
class MemIO final : public BaseIO {
public:
    static constexpr int64_t kPageSize = 0x40000;
    static constexpr size_t kPageCount = 16384;
    static constexpr int64_t kCapacity = kPageSize * int64_t(kPageCount);

    MemIO() = default;
    ~MemIO() override;

    bool open() override;
    // A position below 0 (or past the 64-bit range) is refused: the position stays and
    // the output is -1. A position past the end becomes the end.
    bool seek(int64_t offset, int whence, int64_t* newPosition) override;
    bool read(void* destination, uint32_t length, uint32_t* got) override;
    // Writes at the position and makes the end of the write the size (callers append
    // after `seekTo(0, SeekEnd)`). A write that would pass the capacity writes nothing
    // and fails.
    bool write(const void* source, uint32_t length) override;
    bool tell(int64_t* position) override;
    bool size(int64_t* size) override;
    bool isOpen() override { return m_isOpen; }

    // The pages allocated so far.
    size_t pageCount() const;

private:
    uint8_t* m_pages[kPageCount] = {};
    int64_t m_size = 0;
    int64_t m_position = 0;
    bool m_isOpen = false;
};

// A read-only view of a local file, opened through the file manager by its UTF-8 path.
class ReadFileIO final : public BaseIO {
public:
    // The manager is not owned.
    ReadFileIO(std::string path, vello::CoreFileManager* fileManager);
    ~ReadFileIO() override;

    bool open() override;
    bool seek(int64_t offset, int whence, int64_t* newPosition) override;
    bool read(void* destination, uint32_t length, uint32_t* got) override;
    // Always false: the file is never changed.
    bool write(const void* source, uint32_t length) override;
    bool tell(int64_t* position) override;
    bool size(int64_t* size) override;
    bool isOpen() override { return m_file != nullptr; }

private:
    std::unique_ptr<vello::IVelloFileReadOnly> m_file;
    std::string m_path;
    vello::CoreFileManager* m_fileManager;
};

// Bytes in a temporary file the file manager makes.
class TempFileIO final : public BaseIO {
public:
    // The manager is not owned.
    explicit TempFileIO(vello::CoreFileManager* fileManager);
    ~TempFileIO() override;

    bool open() override;
    bool seek(int64_t offset, int whence, int64_t* newPosition) override;
    bool read(void* destination, uint32_t length, uint32_t* got) override;
    bool write(const void* source, uint32_t length) override;
    bool tell(int64_t* position) override;
    bool size(int64_t* size) override;
    bool isOpen() override { return m_file != nullptr; }

private:
    std::unique_ptr<vello::IVelloFileReadWriteTemp> m_file;
    vello::CoreFileManager* m_fileManager;
};

} // namespace media
