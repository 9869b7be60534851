#include "player/host/Profiler.h"

#include "player/core/CString.h"
#include "player/core/NumericFunctions.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/script2/ScriptConversions.h"

#include "memory/GCObject.h"
#include "memory/RuntimeClocks.h"
#include "platform/FileData.h"
#include "platform/Utf8.h"

#include <cstring>
#include <string_view>

namespace vello {

namespace {

// The string table starts with room for this many names.
constexpr uint32_t kStringTableSize = 16;
// The largest id a UTF-8 code-point form holds.
constexpr uint32_t kMaxCodePointId = 0x10FFFF;

} // namespace

Profiler* Profiler::create(CorePlayer& player)
{
    auto profiler = std::make_unique<Profiler>();
    if (const CoreGlobals* globals = player.globals())
        profiler->init(*globals);
    profiler->attach(player);
    return profiler.release();
}

void Profiler::destroy(Profiler* profiler)
{
    delete profiler;
}

Profiler::~Profiler() = default;

void Profiler::init(const CoreGlobals& globals)
{
    if (!globals.profilerEnabled)
        return;
    m_profilingDataWanted = true;
    m_deliveryMode = kDeliveryFile;
    m_frameProfilingOn = globals.profileFrames;
    m_rendererProfilingOn = globals.profileRenderer;
    m_fileOnlyProfileASSections = globals.profileFileOnlyASSections;
    m_heapProfilingOvrikOn = globals.profileHeap;
    // File-only sections start switched off: the content switches them on.
    if (m_fileOnlyProfileASSections)
        m_profileSwitch = false;
    m_recorder.keepWrites();
}

void Profiler::attach(CorePlayer& player)
{
    m_player = &player;
    m_playerStartTimeMs = Gelmo::timerMilliseconds64();
    m_stringTableRoot = std::make_unique<Gelmo::GCRoot>(player.gc(), &m_stringTable, sizeof m_stringTable);
    m_stringTable = new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptNameHashTable(kStringTableSize);
}

void Profiler::stop()
{
    flush(true);
    Gelmo::CriticalSectionGuard guard(m_prLock);
    m_file.reset();
    m_currentMovie.reset();
    m_sentSwf = false;
}

int Profiler::byteWidth(uint32_t value)
{
    return value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
}

// ---- Records.

void Profiler::writeTime(uint64_t time)
{
    m_recorder.writeLittleEndian(time - m_profilingTime, 8);
}

void Profiler::writeWidthTagged(uint8_t base, uint32_t value)
{
    const int width = byteWidth(value);
    m_recorder.writeByte(uint8_t(base + width));
    m_recorder.writeLittleEndian(value, width);
}

void Profiler::recordTime(uint8_t tag, uint64_t time)
{
    if (!recording())
        return;
    Gelmo::CriticalSectionGuard guard(m_prLock);
    m_recorder.writeByte(tag);
    writeTime(time);
}

void Profiler::recordFrameLoopTime(uint8_t tag)
{
    if (!recording())
        return;
    recordTime(tag, Gelmo::timerMilliseconds64() - m_playerStartTimeMs);
    // The end of a tick's play delivers a full chunk: a movie that calls no script would
    // otherwise hold its whole profile until the player stops.
    if (tag == kTagPlayEnd)
        flush(false);
}

void Profiler::recordSwf(const char* name, const uint8_t* bytes, int32_t length)
{
    if (!recording() || !m_player)
        return;
    Gelmo::CriticalSectionGuard guard(m_prLock);
    ScriptAtom key;
    m_player->scriptNames().makeName(key, name ? name : "");
    uint32_t id = 0;
    if (!internString(key, id))
        return;
    const uint32_t count = bytes && length > 0 ? uint32_t(length) : 0;
    writeWidthTagged(kTagMovie, id);
    m_recorder.writeLittleEndian(count, 4);
    m_recorder.writeBytes(bytes, count);
    m_sentSwf = true;
}

void Profiler::recordString(const char* text)
{
    if (!recording() || !m_player)
        return;
    Gelmo::CriticalSectionGuard guard(m_prLock);
    ScriptAtom name;
    m_player->scriptNames().makeName(name, text ? text : "");
    uint32_t id = 0;
    if (internString(name, id))
        writeWidthTagged(kTagString, id);
}

void Profiler::recordLine(uint64_t time, uint32_t line)
{
    if (!recording())
        return;
    Gelmo::CriticalSectionGuard guard(m_prLock);
    const int width = byteWidth(line);
    m_recorder.writeByte(uint8_t(kTagLine + width));
    writeTime(time);
    m_recorder.writeLittleEndian(line, width);
}

void Profiler::setProfileSwitch(bool on, uint64_t time)
{
    if (setSectionSwitch(on))
        recordTime(on ? kTagSectionOn : kTagSectionOff, time);
}

bool Profiler::recordNamePair(uint8_t tag, uint64_t time, const ScriptAtom& name, const ScriptAtom& file)
{
    uint32_t nameId = 0;
    uint32_t fileId = 0;
    if (!internString(name, nameId) || !internString(file, fileId) || nameId > kMaxCodePointId
        || fileId > kMaxCodePointId)
        return false;
    uint8_t forms[8];
    size_t length = platform::encodeCodePointUtf8(char32_t(nameId), forms);
    length += platform::encodeCodePointUtf8(char32_t(fileId), forms + length);
    m_recorder.writeByte(tag);
    writeTime(time);
    m_recorder.writeBytes(forms, length);
    return true;
}

void Profiler::recordFunctionEnter(uint64_t time, const ScriptAtom& name, const ScriptAtom& file)
{
    if (!recording())
        return;
    Gelmo::CriticalSectionGuard guard(m_prLock);
    if (recordNamePair(kTagFunctionEnter, time, name, file))
        flush(false);
}

void Profiler::recordFunctionExit(uint64_t time)
{
    recordTime(kTagFunctionExit, time);
}

void Profiler::recordCatch(uint64_t time, const ScriptAtom& name, const ScriptAtom& file)
{
    if (!recording())
        return;
    Gelmo::CriticalSectionGuard guard(m_prLock);
    recordNamePair(kTagCatch, time, name, file);
}

void Profiler::recordUrl(const char* url)
{
    if (!recording() || !m_player || !url)
        return;
    Gelmo::CriticalSectionGuard guard(m_prLock);
    if (m_currentMovie && *m_currentMovie == url)
        return;
    ScriptAtom name;
    m_player->scriptNames().makeName(name, url);
    uint32_t id = 0;
    if (!internString(name, id))
        return;
    writeWidthTagged(kTagMovieName, id);
    m_currentMovie = url;
}

void Profiler::recordValue79(uint64_t time, uint32_t value)
{
    if (!recording())
        return;
    Gelmo::CriticalSectionGuard guard(m_prLock);
    m_recorder.writeByte(kTagValue79);
    writeTime(time);
    m_recorder.writeLittleEndian(value, 4);
}

// ---- Strings.

bool Profiler::internString(const ScriptAtom& value, uint32_t& id)
{
    if (!m_stringTable || !m_player)
        return false;
    Gelmo::CriticalSectionGuard guard(m_prLock);
    // Names as they are; strings and numbers by their text; anything else (undefined,
    // null, objects) has no text here and takes the empty name, whose text is empty.
    ScriptAtom name(value);
    switch (value.tag()) {
    case ScriptAtom::kName:
        break;
    case ScriptAtom::kString:
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
        m_player->scriptConversions().toName(name, value);
        break;
    default:
        m_player->scriptNames().makeName(name, "");
        break;
    }
    uintptr_t known = 0;
    if (m_stringTable->lookup(name, known, true)) {
        id = uint32_t(known);
        return true;
    }
    const uint32_t next = m_stringTableIndex;
    if (!m_stringTable->add(name, next, true))
        return false;
    char* const text = name.toUTF8CString();
    writeWidthTagged(kTagDefinition, next);
    if (text)
        m_recorder.writeBytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    m_recorder.writeByte(0);
    freeCString(text);
    id = next;
    ++m_stringTableIndex;
    return true;
}

bool Profiler::setSectionSwitch(bool on)
{
    Gelmo::CriticalSectionGuard guard(m_prLock);
    const bool allowed = (m_deliveryMode == kDeliveryFile && m_fileOnlyProfileASSections)
                         || (m_deliveryMode == kDeliverySocket && m_socketOnlyProfileASSections);
    if (!allowed)
        return false;
    // The player's virtual-machine core keeps no switch of its own: this one is read.
    m_profileSwitch = on;
    return true;
}

// ---- Delivery.

void Profiler::flush(bool force)
{
    Gelmo::CriticalSectionGuard guard(m_prLock);
    const size_t held = m_recorder.count();
    if (held <= kChunkThreshold && !(force && held > 0))
        return;
    // Socket delivery needs a connected debugger, which this system never has.
    if (m_deliveryMode == kDeliveryFile)
        deliverChunk();
}

void Profiler::deliverChunk()
{
    if (!m_file && m_profilingDataWanted)
        openFile();
    if (m_file) {
        const auto count = uint32_t(m_recorder.count());
        const char header[8] = {char(count), char(count >> 8), char(count >> 16), char(count >> 24), char(kChunkMark), 0, 0, 0};
        m_file->write(std::string_view(header, sizeof header));
        m_file->write(std::string_view(reinterpret_cast<const char*>(m_recorder.data()), count));
    }
    // Delivered or not, the chunk goes: held bytes would only grow.
    m_recorder.clear();
}

bool Profiler::openFile()
{
    CTFileManager* const files = m_player ? m_player->services().m_fileManager.get() : nullptr;
    if (!files)
        return false;
    char* const stamp = ScriptConversions::numberToString(roundHalfUp(Gelmo::nowUTCMilliseconds()));
    std::string path;
    const bool hasLogs = files->getLogDirectory(path);
    path += std::string("/velloprof_") + stamp + ".dat";
    freeCString(stamp);
    if (!hasLogs)
        return false;
    // Truncating replaces an older file of exactly this name and nothing else.
    auto file = std::make_unique<platform::OutputFile>();
    if (!file->open(path, platform::OutputFile::Mode::Truncate))
        return false;
    m_file = std::move(file);
    return true;
}

} // namespace vello
