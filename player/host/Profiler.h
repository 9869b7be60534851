// The player's profile recorder: timing events of the frame loop, the renderer and the
// virtual machine's profiler interface as a compact binary stream, delivered in chunks
// to a file of the log directory.
//
// A record is one tag byte and its fields, every multi-byte field low byte first. Times
// are 64-bit milliseconds from the start of profiling. Strings are replaced by small ids,
// each defined once in the stream (tags 61-64) before its first use; an id, or another
// value "in n bytes", takes the fewest of 1 to 4 bytes that hold it, and the tag says how
// many (51-54 a string id, 55-58 a line, 61-64 a definition, 65-68 a movie, 69-72 a
// movie name). Tags 49 and 80 carry their two ids as UTF-8 code-point forms.
//
// A chunk is an 8-byte header, the byte count (4 bytes), 27 and three zeros, then the
// records. Profiling is on only when the globals ask for it at the player's creation
// (`profilerEnabled`): then the records are kept and delivered to
// "velloprof_<milliseconds since 1970>.dat"; otherwise every write is dropped, so nothing
// grows while nobody delivers.
//
// Any thread may write records; the profiler's lock keeps the bytes of two records
// apart. Hooks that intern strings allocate collected names: those run on the main thread.
#pragma once

#include "player/objects/ScriptAtom.h"
#include "player/script3/ProfileRecorder.h"

#include "memory/CriticalSection.h"
#include "memory/GCRoot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class OutputFile;
}

namespace vello {

class CoreGlobals;
class CorePlayer;
class ScriptNameHashTable;

// The event buffer: the bytes of the records since the last chunk, or none at all when
// it drops what it is given.
class DataRecorder {
public:
    static constexpr size_t kInitialCapacity = 65536;

    void keepWrites()
    {
        m_keeps = true;
        m_buffer.reserve(kInitialCapacity);
    }
    bool keeps() const { return m_keeps; }

    void writeByte(uint8_t byte)
    {
        if (m_keeps)
            m_buffer.push_back(byte);
    }
    // The low `count` bytes of `value`, low byte first.
    void writeLittleEndian(uint64_t value, int count)
    {
        for (int i = 0; i < count; ++i, value >>= 8)
            writeByte(uint8_t(value));
    }
    void writeBytes(const uint8_t* bytes, size_t count)
    {
        if (m_keeps)
            m_buffer.insert(m_buffer.end(), bytes, bytes + count);
    }

    const uint8_t* data() const { return m_buffer.data(); }
    size_t count() const { return m_buffer.size(); }
    void clear() { m_buffer.clear(); }

private:
    std::vector<uint8_t> m_buffer;
    bool m_keeps = false;
};

class Profiler final : public ProfileRecorder {
public:
    // Delivery modes.
    static constexpr int32_t kDeliveryNone = 0;
    static constexpr int32_t kDeliverySocket = 1;
    static constexpr int32_t kDeliveryFile = 2;
    // A chunk is delivered once more than this many bytes wait (or at a forced flush).
    static constexpr size_t kChunkThreshold = 65536;
    static constexpr uint8_t kChunkMark = 27;

    // The tags.
    static constexpr uint8_t kTagPlayStart = 39;
    static constexpr uint8_t kTagPlayEnd = 40;
    static constexpr uint8_t kTagFrameStart = 41;
    static constexpr uint8_t kTagFrameEnd = 42;
    static constexpr uint8_t kTagFunctionEnter = 49;
    static constexpr uint8_t kTagFunctionExit = 50;
    static constexpr uint8_t kTagString = 50;      // + id bytes
    static constexpr uint8_t kTagLine = 54;        // + value bytes
    static constexpr uint8_t kTagSectionOn = 59;
    static constexpr uint8_t kTagSectionOff = 60;
    static constexpr uint8_t kTagDefinition = 60;  // + id bytes
    static constexpr uint8_t kTagMovie = 64;       // + id bytes
    static constexpr uint8_t kTagMovieName = 68;   // + id bytes
    static constexpr uint8_t kTagRenderStart = 75;
    static constexpr uint8_t kTagRenderEnd = 76;
    static constexpr uint8_t kTagEvent77 = 77;
    static constexpr uint8_t kTagEvent78 = 78;
    static constexpr uint8_t kTagValue79 = 79;
    static constexpr uint8_t kTagCatch = 80;

    // The player's factory pair: `init` with the player's globals, then `attach`.
    static Profiler* create(CorePlayer& player);
    static void destroy(Profiler* profiler);

    Profiler() = default;
    // Closes the file.
    ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // The flags from the globals' profiling switches; the mode never changes afterwards.
    void init(const CoreGlobals& globals);
    // The owning player and the string table, in its collector.
    void attach(CorePlayer& player);
    // The player's teardown: the last chunk goes out and the file closes; a later chunk
    // opens a new file.
    void stop();

    // The bytes of 1 to 4 that `value` takes in an "n bytes" field.
    static int byteWidth(uint32_t value);

    // ---- The frame loop's and the renderer's marks, stamped with the player's clock.
    void markPlayStart() { recordFrameLoopTime(kTagPlayStart); }
    void markPlayEnd() { recordFrameLoopTime(kTagPlayEnd); }
    void markFrameStart() { recordFrameLoopTime(kTagFrameStart); }
    void markFrameEnd() { recordFrameLoopTime(kTagFrameEnd); }
    // Called only while `rendererProfilingOn`.
    void markRenderStart() { recordFrameLoopTime(kTagRenderStart); }
    void markRenderEnd() { recordFrameLoopTime(kTagRenderEnd); }
    // A movie's whole stream arrived: its name and its bytes.
    void recordSwf(const char* name, const uint8_t* bytes, int32_t length);

    // ---- The virtual machine's profiler interface calls these, in the order of its
    // hooks; times are its own.
    void recordString(const char* text) override;
    void recordLine(uint64_t time, uint32_t line) override;
    // Section profiling on or off, where the delivery mode allows switching.
    void setProfileSwitch(bool on, uint64_t time) override;
    void recordFunctionEnter(uint64_t time, const ScriptAtom& name, const ScriptAtom& file) override;
    void recordFunctionExit(uint64_t time) override;
    void recordCatch(uint64_t time, const ScriptAtom& name, const ScriptAtom& file) override;
    // The movie whose code runs now; written only when it changed.
    void recordUrl(const char* url) override;
    void recordEvent77(uint64_t time) override { recordTime(kTagEvent77, time); }
    void recordEvent78(uint64_t time) override { recordTime(kTagEvent78, time); }
    void recordValue79(uint64_t time, uint32_t value) override;

    // The id of a value's name, defined in the stream the first time; false (no id) when
    // the table cannot take it.
    bool internString(const ScriptAtom& value, uint32_t& id);
    // Section switching is allowed only in file mode with file-only sections, or in
    // socket mode with socket-only sections; true when allowed (the switch then holds
    // `on`).
    bool setSectionSwitch(bool on);
    // Delivers a chunk when more than kChunkThreshold bytes wait, or any with `force`.
    void flush(bool force);

    bool profilingDataWanted() const override { return m_profilingDataWanted; }
    bool profileSwitch() const override { return m_profileSwitch; }
    bool frameProfilingOn() const { return m_frameProfilingOn; }
    bool rendererProfilingOn() const { return m_rendererProfilingOn; }
    bool heapProfilingOn() const override { return m_heapProfilingOvrikOn; }
    bool sentSwf() const { return m_sentSwf; }
    int32_t deliveryMode() const { return m_deliveryMode; }
    // The records held since the last chunk.
    const DataRecorder& recorder() const { return m_recorder; }

private:
    // Whether a record written now is kept at all: with none kept, the hooks do nothing,
    // strings included.
    bool recording() const { return m_recorder.keeps(); }
    void recordFrameLoopTime(uint8_t tag);
    void recordTime(uint8_t tag, uint64_t time);
    void writeTime(uint64_t time);
    void writeWidthTagged(uint8_t base, uint32_t value);
    // Two ids in their UTF-8 forms after the time; false when one has none.
    bool recordNamePair(uint8_t tag, uint64_t time, const ScriptAtom& name, const ScriptAtom& file);
    void deliverChunk();
    bool openFile();

    bool m_profilingDataWanted = false;
    bool m_profileSwitch = true;
    bool m_frameProfilingOn = false;
    bool m_rendererProfilingOn = false;
    bool m_sentSwf = false;
    bool m_heapProfilingOvrikOn = false;
    uint64_t m_playerStartTimeMs = 0;
    uint64_t m_profilingTime = 0;
    DataRecorder m_recorder;
    int32_t m_deliveryMode = kDeliveryNone;
    bool m_fileOnlyProfileASSections = false;
    bool m_socketOnlyProfileASSections = false;
    // Recursive: a hook interns its strings, which writes their definitions, under it.
    Gelmo::CriticalSection m_prLock;
    std::unique_ptr<platform::OutputFile> m_file;
    CorePlayer* m_player = nullptr;
    // The movie last announced: a copy, since the caller's text may not outlive the call.
    std::optional<std::string> m_currentMovie;
    // Name -> id, collected, and a root while the profiler lives.
    ScriptNameHashTable* m_stringTable = nullptr;
    std::unique_ptr<Gelmo::GCRoot> m_stringTableRoot;
    uint32_t m_stringTableIndex = 0;
};

} // namespace vello
