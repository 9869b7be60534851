// The bytes of a media item the platform supplied, as an input media stream reads them:
// loaded once on the stream's worker, then read under the stream's lock from the main
// thread or the worker. The stream takes ownership of the platform stream.
//
// LinuxMediaStream serves a picked picture file: the file's bytes as stored (JPEG or PNG,
// both of which Loader.loadBytes reads), read whole by `load`; nothing is re-encoded.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ovrik {

class PlatformMediaStream {
public:
    PlatformMediaStream() = default;
    PlatformMediaStream(const PlatformMediaStream&) = delete;
    PlatformMediaStream& operator=(const PlatformMediaStream&) = delete;
    virtual ~PlatformMediaStream() = default;

    // Copies `size` bytes from `offset` on into `destination`; false, copying nothing,
    // when fewer than `size` bytes follow `offset`.
    virtual bool read(void* destination, uint32_t offset, uint32_t size) = 0;
    // Whether the data exists.
    virtual bool isLoaded() = 0;
    // Bytes of the data; 0 before loading.
    virtual uint32_t size() = 0;
    // Makes the data exist; true on success (and at once when it already does).
    virtual bool load() = 0;
};

class LinuxMediaStream final : public PlatformMediaStream {
public:
    LinuxMediaStream() = default;

    // The picture file the stream serves; the bytes loaded for another file go.
    void setFile(std::string path);

    bool read(void* destination, uint32_t offset, uint32_t size) override;
    bool isLoaded() override { return m_loaded.load(std::memory_order_acquire); }
    uint32_t size() override { return uint32_t(m_bytes.size()); }
    // Reads the whole file once; false when there is no file, it cannot be read or it is
    // larger than 32 bits count.
    bool load() override;

private:
    std::string m_path;
    std::vector<uint8_t> m_bytes;
    // Set by the load on the worker after the bytes; the main thread asks it.
    std::atomic<bool> m_loaded{false};
};

} // namespace ovrik
