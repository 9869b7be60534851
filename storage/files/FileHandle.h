// Open files, reached through three small interfaces so that code holds exactly the
// capability it needs: read-only, read-write (ordinary and temporary files) and
// append-only. `FILEWrapper` implements all three over a POSIX descriptor; its base
// `VelloFileBase` puts a free-space guard in front of every write. Handles are made only
// by the file manager's open routine and closed by deleting them. Paths are UTF-8.
#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {

class CoreFileManager;
class OSXFileManager;

// Mode words of `openFileHandle` and `CoreFileManager::openFile`.
namespace filemode {
inline constexpr uint32_t kRead = 0x01;
inline constexpr uint32_t kWrite = 0x02;
inline constexpr uint32_t kCreate = 0x10;
inline constexpr uint32_t kTruncate = 0x20;
inline constexpr uint32_t kAppend = 0x40;
inline constexpr uint32_t kTemporary = 0x80;
// Valid: read or write; the create, truncate, append and temporary bits only with
// write; no other bit.
bool isValid(uint32_t modes);
}

class IVelloFileReadOnly {
public:
    virtual ~IVelloFileReadOnly() = default;
    virtual bool getPosition(uint64_t& position) = 0;
    virtual bool getSize(uint64_t& size) = 0;
    // `whence` 0 is from the current position, 1 from the start, 2 from the end.
    virtual bool seek(int64_t offset, int whence, uint64_t& newPosition) = 0;
    // Up to `length` bytes; `got` 0 and true at the end of the file.
    virtual bool read(void* buffer, uint32_t length, uint32_t& got) = 0;
    virtual const std::string& getPath() const = 0;
    virtual int32_t getLastError() const = 0;
    virtual bool truncate() = 0;
};

class IVelloFileReadWriteTemp : public IVelloFileReadOnly {
public:
    virtual bool write(const void* data, uint32_t length) = 0;
};

class IVelloFileAppendOnly {
public:
    virtual bool append(const void* data, uint32_t length) = 0;
    virtual ~IVelloFileAppendOnly() = default;
};

class VelloFileBase : public IVelloFileReadWriteTemp, public IVelloFileAppendOnly {
public:
    explicit VelloFileBase(CoreFileManager* manager)
        : m_manager(manager)
    {
    }
    bool write(const void* data, uint32_t length) final;
    bool append(const void* data, uint32_t length) final;
    virtual bool writeAt(const void* data, uint32_t length) = 0;
    virtual bool appendAt(const void* data, uint32_t length) = 0;

protected:
    // More than a hundredth of the volume must be free. A refused write stores 3004:
    // its caller turns the last error into the report.
    bool hasFreeSpace();
    virtual void refuseForSpace() = 0;

private:
    CoreFileManager* m_manager;
};

class FILEWrapper final : public VelloFileBase {
public:
    FILEWrapper(CoreFileManager* manager, std::unique_ptr<platform::FileDescriptor> handle, std::string path);
    ~FILEWrapper() override;

    bool getPosition(uint64_t& position) override;
    bool getSize(uint64_t& size) override;
    bool seek(int64_t offset, int whence, uint64_t& newPosition) override;
    bool read(void* buffer, uint32_t length, uint32_t& got) override;
    const std::string& getPath() const override { return m_path; }
    int32_t getLastError() const override { return m_lastError; }
    bool truncate() override;
    bool writeAt(const void* data, uint32_t length) override;
    bool appendAt(const void* data, uint32_t length) override;
    void setDeleteOnClose(bool deleteOnClose) { m_deleteOnClose = deleteOnClose; }
    bool flush();

    // The handle's length at open; false (last error 2038) when it cannot be measured.
    bool measure();

private:
    void refuseForSpace() override;
    bool fail(int32_t error);
    bool moveHandleTo(uint64_t offset);

    std::unique_ptr<platform::FileDescriptor> m_handle;
    std::string m_path;
    bool m_deleteOnClose = false;
    uint64_t m_position = 0;
    uint64_t m_handleOffset = 0;
    uint64_t m_size = 0;
    int32_t m_lastError = 0;
};

// The single open routine: null for an invalid mode word (no error stored) and on any
// failure (the manager's last error says why).
std::unique_ptr<FILEWrapper> openFileHandle(OSXFileManager& manager, const std::string& path, uint32_t modes);

} // namespace vello
