#include "storage/sharedobjects/SolImage.h"

#include "storage/sharedobjects/SharedObject.h"
#include "storage/sharedobjects/SolPaths.h"

#include "memory/SystemAlloc.h"
#include "net/amf/QKDataParser.h"
#include "storage/files/FileManager.h"

#include <cstring>
#include <memory>

namespace vello {

namespace {

struct SystemFreeDeleter {
    void operator()(char* text) const { Gelmo::systemFree(text); }
};
using ParsedString = std::unique_ptr<char, SystemFreeDeleter>;

// The tag header's size before its content: 2 bytes, 6 in the long form.
int32_t tagHeaderSize(int32_t start, int32_t position)
{
    return position - start;
}

} // namespace

SolContainer readSolContainer(QKDataParser& in, std::string_view objectName, SolHeader& out)
{
    int32_t length = 0;
    const int32_t code = in.getTagHeader(length);
    if (code != solimage::kImageTag || in.error() || length < 0)
        return SolContainer::Rejected;
    const int64_t end = int64_t(in.position()) + length;
    if (end > in.size())
        return SolContainer::Rejected;
    out.bodyEnd = int32_t(end);
    if (in.getDWord() != solimage::kMagic)
        return SolContainer::Rejected;
    out.version = in.getWord();
    if (in.error() || out.version < 2 || out.version > solimage::kVersion)
        return SolContainer::Rejected;
    if (out.version == solimage::kVersion) {
        out.headerWord = in.getDWord();
        out.hasHeaderWord = true;
    }
    const ParsedString name(in.getString(QKDataParser::kShortString));
    if (in.error())
        return SolContainer::Rejected;
    out.name = name.get();
    return equalsIgnoringCase(out.name, objectName) ? SolContainer::Accepted : SolContainer::OtherName;
}

bool imageHoldsLongPath(std::span<const uint8_t> image, std::string_view longPath)
{
    if (image.size() < solimage::kMinParsedSize || image.size() > uint32_t(INT32_MAX))
        return false;
    QKDataParser in(image.data(), int32_t(image.size()));
    while (in.position() < in.size()) {
        const int32_t start = in.position();
        int32_t length = 0;
        const int32_t code = in.getTagHeader(length);
        if (in.error() || length < 0)
            return false;
        if (code == solimage::kLongPathTag) {
            const ParsedString text(in.getString(QKDataParser::kShortString));
            return !in.error() && equalsIgnoringCase(text.get(), longPath);
        }
        const int64_t next = int64_t(start) + tagHeaderSize(start, in.position()) + length;
        if (next >= in.size())
            return false;
        in.setPosition(int32_t(next));
    }
    return false;
}

// ---- The object's image.

int32_t SharedObject::writeSolHeader(QKDataParser& out, bool& empty)
{
    out.startTag(solimage::kImageTag, true);
    out.putDWord(solimage::kMagic);
    out.putWord(solimage::kVersion);
    out.putDWord(m_headerWord);
    out.putString(m_name.c_str(), QKDataParser::kShortString);
    empty = !writeData(out, false);
    out.endTag();
    if (!m_longPath.empty()) {
        out.startTag(solimage::kLongPathTag, true);
        out.putString(m_longPath.c_str(), QKDataParser::kShortString);
        out.endTag();
    }
    return out.position();
}

void SharedObject::updateSolImage()
{
    SharedObjectPeer* const peer = getAS3Peer();
    if (!peer)
        return;
    QKDataParser image;
    bool empty = false;
    const int32_t length = writeSolHeader(image, empty);
    const std::span<const uint8_t> bytes(image.buffer(), size_t(length));
    const std::optional<std::span<const uint8_t>> kept = peer->keptImage();
    if (kept && kept->size() == bytes.size() && std::memcmp(kept->data(), bytes.data(), bytes.size()) == 0)
        return;
    peer->keepImage(bytes);
    m_dirty = true;
}

SolContainer SharedObject::readSolFile(const std::string& legacyPath, bool& wasLegacy, bool& found)
{
    wasLegacy = m_currentPath.empty();
    const std::string& path = wasLegacy ? legacyPath : m_currentPath;
    found = false;
    uint32_t size = 0;
    const std::unique_ptr<uint8_t[]> bytes = m_registry.files().exists(path)
        ? m_registry.files().readWholeFile(path, size) : nullptr;
    if (!bytes)
        return SolContainer::OtherName;
    found = true;
    return readSolImage(std::span<const uint8_t>(bytes.get(), size));
}

SolContainer SharedObject::readSolImage(std::span<const uint8_t> image)
{
    // A stub of a file leaves the data as it is.
    if (image.size() < solimage::kMinParsedSize || image.size() > uint32_t(INT32_MAX))
        return SolContainer::OtherName;
    QKDataParser in(image.data(), int32_t(image.size()));
    SolHeader header;
    const SolContainer result = readSolContainer(in, m_name, header);
    if (result != SolContainer::Accepted)
        return result;
    if (header.hasHeaderWord)
        m_headerWord = header.headerWord;
    readData(in, header.bodyEnd, true);
    adoptDataObjects();
    return result;
}

} // namespace vello
