// The thread-side half of the local media loader: the request bits other threads raise,
// the ring of 256 finished messages the main thread takes, the byte source with the
// chunks queued for it, and the per-file state with the steps that turn an FLV or ISO
// base media file into messages (FLV tags as they are; ISO samples wrapped in FLV-style
// payloads behind "onMetaData"). `pass` is one turn of the loader thread's loop; the
// steps run on a byte source without any thread, which the fuzzer and the oracle tests
// use. `FileStream` adds the thread, the pushed bytes and the stream's side.
//
// Locks: `m_lock` (recursive) guards the flags, the seek time, the ring, the pending
// chunks and `m_source`; the byte source has its own. The index and the configuration
// list are the loader thread's alone, freed once it has ended. `m_lock` comes before the byte
// source's: the loader side always leaves the source before it enters `m_lock`, so it
// stages what it made while the source is held and rings it afterwards. The sizes are
// atomics, since the end test reads them with the source held.
#pragma once

#include "media/audio/AudioMessage.h"
#include "media/stream/containers/ByteSources.h"
#include "media/stream/containers/ISOFile.h"
#include "memory/CriticalSection.h"
#include "net/http/UrlResolution.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vello {
class CoreFileManager;
}

namespace media {

// One tag of an FLV file passed by reading or by a forward seek.
struct FlvIndexEntry {
    int32_t time;
    int64_t offset;
    int16_t keyFrame;
    uint16_t kind; // 6 AVC sequence header, 9 AAC sequence header, else 0
};

// One message of an ISO base media file, as the parser described it.
struct Mp4IndexEntry {
    int32_t time;
    int64_t offset;
    uint32_t size;
    int32_t compositionOffset;
    uint8_t kind; // MP4MessageKind
    uint8_t track;
    uint8_t frameType; // MP4FrameType
};

// The largest position p in [lo, hi) whose time is at most `time`; 0 when the search
// starts at 0 and the first time is at least `time`. Times must not decrease.
int findFlvIndexEntry(const FlvIndexEntry* entries, int lo, int hi, int32_t time);
int findMp4IndexEntry(const Mp4IndexEntry* entries, int lo, int hi, int32_t time);
// `n` bytes read one at a time as a big-endian number; a short read sets `error`.
uint32_t readUIntBE(BaseIO* source, int n, bool* error);
// `n` bytes in one read; a short read sets `error`.
void readFully(BaseIO* source, void* destination, uint32_t n, bool* error);

class MediaFileLoader {
public:
    static constexpr uint32_t kRingSize = 256;
    static constexpr uint32_t kFirstFlvIndexCapacity = 8192;
    static constexpr uint32_t kMaxPendingEntries = 64;
    // The free slots a production step needs beyond the pending captions and images.
    static constexpr uint32_t kStepMargin = 4;

    enum RequestFlag : uint32_t {
        FlagOpen = 0x1,
        FlagQuit = 0x2,
        FlagSeek = 0x4,
        FlagStart = 0x8,
        FlagEnd = 0x10,
        FlagNotFound = 0x20,
        FlagInvalidTime = 0x40,
        FlagSeekNotify = 0x80,
        FlagBadStructure = 0x100,
        FlagNoTrack = 0x200,
    };
    enum Container : int { ContainerNone = 0, ContainerFlv = 1, ContainerMp4 = 2 };
    // What one pass of the loop asks of its thread.
    enum class PassResult { Quit, Busy, Idle, Sleep };

    MediaFileLoader(int32_t swfVersion, bool useAmf3);
    virtual ~MediaFileLoader();
    MediaFileLoader(const MediaFileLoader&) = delete;
    MediaFileLoader& operator=(const MediaFileLoader&) = delete;

    // ---- The ring, on any thread.
    void clearMessages();
    // The caller owns the message; null when the ring is empty.
    QKMessage* popMessage();
    uint32_t freeSlots() const;
    bool hasMessages() const;

    // ---- Requests.
    // A seek to `timeMs` (>= 0), with the ring cleared.
    void requestSeek(int32_t timeMs);
    uint32_t requestFlags();
    // Clears the given bits and answers which of them were set.
    uint32_t takeFlags(uint32_t bits);
    void setFlags(uint32_t bits);

    // ---- The byte source. `adoptSource` gives the loader an open source (the fuzzer's
    // and tests' way in; the thread side makes its own).
    void adoptSource(BaseIO* source, int64_t totalSize, bool complete);
    void setFileManager(vello::CoreFileManager* files) { m_files = files; }
    void setUrl(const vello::UrlResolution& url);

    // ---- The loader thread.
    // One pass of the loop (the thread's steps 1 to 12): drain, quit, the AVC end, the
    // open request, recognition, seeking and one production step.
    PassResult pass();
    // The loop's end: the source deleted and the per-file state freed.
    void releaseFileState();

    // ---- Read by the stream side.
    int64_t totalSize() const { return m_totalSize.load(); }
    int64_t available() const { return m_available.load(); }
    bool isComplete() const { return m_complete.load(); }
    uint32_t seekLimit() const { return m_seekLimit.load(); }
    int32_t swfVersion() const { return m_swfVersion; }
    int container() const { return m_container; }
    int32_t flvIndexCount() const { return int32_t(m_flvCount); }
    const FlvIndexEntry* flvIndex() const { return m_flvIndex.get(); }
    int32_t mp4IndexCount() const { return int32_t(m_mp4Count); }
    const Mp4IndexEntry* mp4Index() const { return m_mp4Index.get(); }

protected:
    // The SWF version in force now; the end-of-sequence rule reads it each time.
    virtual int32_t currentSwfVersion() { return m_swfVersion; }
    // A pass's sleeps (50 ms); the fuzzer's loader does not sleep.
    virtual void sleepBriefly();
    // Whether a waiting step gives up (the thread was told to quit).
    virtual bool shouldStopWaiting();

    bool atEnd();
    uint32_t pendingBytes() const;
    // With `m_lock` held: queued chunks into the byte source; true when some remain.
    bool drainPending(bool keepLock);

    struct PendingChunk {
        uint8_t* data; // owned; null with length 0 marks the end of the data
        uint32_t length;
        PendingChunk* next;
    };
    struct ConfigNode {
        int32_t position;
        ConfigNode* next;
    };
    void freePendingChunks();
    void freeConfigList();
    // The index position of the first configuration of `kind` on the list whose time is
    // at or before `time`, or -1.
    template <class Entry>
    int32_t configInForce(const Entry* index, int32_t kind, int32_t time) const
    {
        for (const ConfigNode* node = m_configList; node; node = node->next) {
            const Entry& entry = index[size_t(node->position)];
            if (entry.kind == kind && entry.time <= time)
                return node->position;
        }
        return -1;
    }

    mutable Gelmo::CriticalSection m_lock;
    BaseIO* m_source = nullptr;
    bool m_queueChunks = false;
    bool m_shuttingDown = false;
    PendingChunk* m_pendingHead = nullptr;
    PendingChunk* m_pendingTail = nullptr;
    uint32_t m_requestFlags = 0;
    int32_t m_seekTime = 0;
    std::atomic<int64_t> m_totalSize{-1};
    std::atomic<int64_t> m_available{0};
    std::atomic<bool> m_complete{false};
    std::atomic<uint32_t> m_seekLimit{0};
    vello::UrlResolution m_url;
    int32_t m_swfVersion;
    bool m_useAmf3;

private:
    // What one seek or production step did, applied to the flags under the lock.
    struct Outcome {
        bool busy = false;
        bool endReached = false;
        bool invalidSeek = false;
        bool seekDone = false;
    };

    // The ring's entry; false (the message deleted) when the ring has no room, which
    // the production steps' own margin should never let happen.
    bool putMessage(QKMessage* message);
    void putMessages(std::vector<QKMessage*>& staged);
    void resetFileState();
    void freeIndex();
    bool openLocalFile();

    void recognise();
    bool readFlvHeader();
    void openMp4();
    void readXmp();

    void readFlvTag(int64_t tagPosition, Outcome& outcome);
    void seekFlv(int32_t target, int64_t readingPosition, Outcome& outcome);
    void appendFlvEntry(int32_t time, int64_t offset, bool keyFrame, uint16_t kind);
    void replayFlvConfigs(int32_t time);

    void deliverMp4(Outcome& outcome);
    void seekMp4(int32_t target, Outcome& outcome);
    void replayMp4Configs(int32_t time, std::vector<QKMessage*>& staged);
    QKMessage* newDataMessage(const uint8_t* body, uint32_t length, int32_t time);

    void scanConfigs(int32_t count, uint16_t (*kindAt)(const MediaFileLoader&, int32_t));

    QKMessage* m_ring[kRingSize] = {};
    uint32_t m_ringTail = 0;
    uint32_t m_ringHead = 0;
    ConfigNode* m_configList = nullptr;
    int32_t m_configScanned = 0;

    // ---- Per-file state, the loader thread's alone.
    vello::CoreFileManager* m_files = nullptr;
    int m_container = ContainerNone;
    bool m_videoSeen = false;
    bool m_afterSeek = false;
    bool m_stopped = false;
    int m_lastVideoCodec = -1;
    int32_t m_lastAvcTimePlusOne = 0;
    // -1 undecided, 0 the file has its own end of sequence, 1 one is to be sent.
    int m_avcEndRequest = -1;
    std::unique_ptr<FlvIndexEntry[]> m_flvIndex;
    uint32_t m_flvCount = 0;
    uint32_t m_flvCapacity = 0;
    std::unique_ptr<Mp4IndexEntry[]> m_mp4Index;
    uint32_t m_mp4Count = 0;
    uint32_t m_position = 0;
    MP4File* m_mp4 = nullptr;
    XMPFile* m_xmp = nullptr;
    bool m_xmpPending = true;
    bool m_xmpNotSent = true;
    int32_t m_pendingEntries[kMaxPendingEntries] = {};
    uint32_t m_pendingCount = 0;
};

} // namespace media
