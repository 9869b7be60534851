// The local media loader of a net stream on a connection made to null: one per play
// with a URL. Its thread (`run`) reads the file and fills the ring of
// `MediaFileLoader`; the main thread turns the loader's bits into the stream's status
// events and moves the ring's messages into the stream's playback buffer at the pace
// playback needs (`service`, `deliverMessages`, `serviceDataOnly`). The bytes come from a
// local file the thread opens itself or from the stream's URL loader (`pushData`),
// which fills a temporary file (or, when none can be made, memory pages).
//
// Threads: the loader thread; the main thread (play, seek, pushes, service); the sound
// channel's thread (`deliverMessages`). Lock order: the playback buffer's lock, then
// the loader's `m_lock`, then the byte source's.
#pragma once

#include "media/stream/loader/MediaFileLoader.h"
#include "media/stream/netstream/StreamFileSource.h"

#include "memory/GCRoot.h"
#include "memory/TSafeThread.h"
#include "memory/TThreadWait.h"
#include "player/movie/LoadingSeams.h"

#include <atomic>
#include <memory>
#include <string>

namespace Gelmo {
class GC;
}

namespace vello {

class CTFileManager;
class NetStream;

class FileStream : public Gelmo::GCRoot, public media::MediaFileLoader, public StreamFileSource {
public:
    static constexpr int kThreadType = 102;
    static constexpr uint32_t kStopWaitMilliseconds = 10'000;
    // Pushed bytes below this size per call, and while less than this is queued, go
    // into the queue without touching the file.
    static constexpr uint32_t kQueueLimit = 67'108'864;

    // Starts the loader thread; `url` is what `play()` asks for.
    FileStream(NetStream* netStream, int32_t swfVersion, Gelmo::GC* gc, std::string url = std::string());
    ~FileStream() override;

    // A new play request of `url` (mapped by the player when it maps it).
    bool play(const char* url);
    // Bytes from the stream's URL loader; null data is the end of the data.
    void pushData(const uint8_t* data, uint32_t length, int64_t total);
    void wake();

    // ---- The main thread's side.
    void service();
    void deliverMessages();
    void serviceDataOnly() override;

    // What the URL loader feeds.
    NetStreamFileSource& fileSource() { return m_pushLink; }
    // The loader of the stream that the older-engine object reports to, or null: the
    // lookup behind the player's `LoadingSeams::netStreamFileSource`.
    static NetStreamFileSource* fileSourceOfObject(ScriptObject* object);
    bool emptyDataSent() const { return m_emptyDataSent; }

    // ---- StreamFileSource.
    bool play() override { return play(m_requestedUrl.c_str()); }
    void requestSeek(double timeMs) override;
    void clear() override { clearMessages(); }
    void setFirstFrameFlags() override;
    bool firstFrameFlag(int which) const override { return m_firstFrame[which & 1].load(); }
    void clearFirstFrameFlag(int which) override { m_firstFrame[which & 1] = false; }
    double bytesTotal() const override { return double(totalSize()); }
    double bytesLoaded() const override { return double(available()); }
    bool complete() const override { return isComplete(); }
    SecurityContext* securityContext() const override { return m_securityContext; }
    void setSecurityContext(SecurityContext* context) override { m_securityContext = context; }
    const std::string& url() const override { return m_urlText; }
    void serviceRead() override { wake(); }
    void serviceDeliver() override { deliverMessages(); }
    void serviceEvents() override { service(); }

protected:
    int32_t currentSwfVersion() override;
    bool shouldStopWaiting() override;
    // The temporary file pushed bytes go into; tests make it fail.
    virtual media::BaseIO* newTemporarySource();
    // How long the destructor's stop waits before it waits on without limit.
    uint32_t m_stopWait = kStopWaitMilliseconds;

private:
    struct PushLink final : NetStreamFileSource {
        explicit PushLink(FileStream& owner)
            : m_owner(owner)
        {
        }
        void append(const uint8_t* data, int32_t length, int64_t total) override;
        FileStream& m_owner;
    };

    static void threadEntry(void* argument);
    void run();
    void dispatchEvents(uint32_t events, bool ended);
    void appendChunk(const uint8_t* data, uint32_t length);

    Gelmo::TSafeThread m_thread{kThreadType};
    std::unique_ptr<Gelmo::TThreadWait> m_wake;
    NetStream* m_netStream;
    PushLink m_pushLink{*this};
    std::unique_ptr<CTFileManager> m_pushFiles;
    std::string m_requestedUrl;
    std::string m_urlText;
    std::atomic<bool> m_firstFrame[2] = {false, false};
    SecurityContext* m_securityContext = nullptr;
    bool m_emptyDataSent = false;
};

// Makes a stream's loader: the factory the stream side uses.
StreamFileSource* makeFileStream(NetStream& stream, const char* url);

// The net stream's natives: native 2101 in the older engine's table, with this loader
// behind every local play (the stream's file-source factory) and behind the player's
// lookup of a stream object's file source. The player's set-up calls it; a program that
// does links the loader in.
void installNetStreamNatives();

} // namespace vello
