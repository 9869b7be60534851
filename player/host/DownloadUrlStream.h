// The stream of a file reference's download or upload: the received bytes go into a file
// instead of a movie, and the file reference hears of the transfer by its event codes (3
// opened, 4 failed with a value, 5 completed) and its progress.
//
// The file writer, the file object and the file reference are small interfaces here; the
// file manager and the file references fill them.
#pragma once

#include "player/host/PlatformUrlStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {

class CTFileManager;
class SecurityCallbackData;
class SecurityContext;

// Writes the received bytes to the destination.
class DownloadFileWriter {
public:
    virtual ~DownloadFileWriter() = default;
    virtual bool write(const uint8_t* bytes, int32_t count) = 0;
    virtual void remove() = 0;
    virtual void close() = 0;
};

// The destination file: makes the writer and finalises the download.
class DownloadFileObject {
public:
    virtual ~DownloadFileObject() = default;
    virtual std::unique_ptr<DownloadFileWriter> makeWriter(const CTFileManager* files) = 0;
    // The received file is complete: true when it was kept.
    virtual bool finalize(const std::string& responseUrl, const std::string& contextUrl) = 0;
    virtual void cleanUp(const CTFileManager* files) = 0;
};

// The file reference that receives the transfer's events.
class DownloadFileReference {
public:
    // Event codes and the values of a failure.
    static constexpr int32_t kTransferOpened = 3;
    static constexpr int32_t kTransferFailed = 4;
    static constexpr int32_t kTransferCompleted = 5;
    static constexpr int32_t kRefusedValue = -6;
    static constexpr int32_t kFailedValue = -7;

    virtual ~DownloadFileReference() = default;
    virtual void sendEvent(int32_t code, int32_t value) = 0;
    virtual void setProgress(int32_t loaded, int32_t total) = 0;
    virtual void transferFinished() = 0;
    virtual void clearPendingOperation() = 0;
    virtual bool isClosed() const = 0;
    virtual SecurityContext* securityContext() const = 0;
    // The reference's ActionScript object, held while the download runs (SWF 10 on).
    virtual void retainObject() {}
    virtual void releaseObject() {}
};

class DownloadURLStream : public PlatformURLStream {
public:
    // Movies from this SWF version hold the reference's object while the download runs.
    static constexpr int kHoldsObjectVersion = 10;
    // A download reports progress once more than this many bytes arrived.
    static constexpr int32_t kProgressAfterBytes = 11;

    DownloadURLStream(CorePlayer* player, DownloadFileReference* reference, const char* fileName,
                      std::unique_ptr<DownloadFileObject> file);
    ~DownloadURLStream() override;

    ScriptPlayer* targetPlayer() const override { return nullptr; }
    void createTarget() override {}
    bool loadsIntoLevelZero() const override { return false; }
    bool forwardToPlayer() override;
    void writeData(const uint8_t* bytes, int32_t count) override;
    void finish() override;
    void abort() override;
    bool checkResponseUrl(const char* url) override;
    void setLength(int32_t length) override;

    static void onSecurityDecision(SecurityCallbackData& decision, int32_t allowed);

    void setUpload(bool upload) { m_upload = upload; }
    // The file reference goes: the stream tells it nothing more and holds nothing of it.
    void detachFileReference()
    {
        m_fileReference = nullptr;
        m_holdsObject = false;
    }
    int32_t bytesReceived() const { return m_bytesReceived; }
    const std::string& fileName() const { return m_fileName; }

private:
    void completeTransfer();
    // The HTTP status of the transfer, 0 until one arrived.
    int32_t transferStatus() const { return int32_t(m_httpStatus); }

    std::unique_ptr<DownloadFileWriter> m_writer;
    int32_t m_bytesReceived = 0;
    int32_t m_bytesExpected = 0;
    bool m_expectedSet = false;
    bool m_decisionPending = false;
    bool m_upload = false;
    bool m_transferEnded = false;
    std::string m_fileName;
    bool m_holdsObject = false;
    DownloadFileReference* m_fileReference;
    std::unique_ptr<DownloadFileObject> m_fileObject;
    UrlResolution m_responseUrlRecord;
};

} // namespace vello
