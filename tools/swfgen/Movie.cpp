#include "tools/swfgen/Movie.h"

#include "tools/swfgen/Error.h"

#include <zlib.h>

#include <algorithm>

namespace swfgen {

namespace {
constexpr size_t kHeaderSize = 8;
}

void Timeline::add(Tag tag)
{
    if (tag.code == static_cast<uint16_t>(TagCode::ShowFrame)) {
        if (m_frames == 0xFFFF)
            throw Error("a timeline holds at most 65535 frames");
        ++m_frames;
    }
    m_tags.push_back(std::move(tag));
}

std::vector<uint8_t> zlibCompress(std::span<const uint8_t> data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw Error("zlib compression failed");
    out.resize(size);
    return out;
}

std::vector<uint8_t> Movie::build() const
{
    BitWriter body;
    writeRect(body, frameSize);
    body.u16(frameRate);
    body.u16(frameCountOverride.value_or(timeline.frameCount()));
    for (const auto& tag : timeline.tags())
        writeTag(body, tag);
    if (timeline.empty() || timeline.tags().back().code != static_cast<uint16_t>(TagCode::End))
        writeTag(body, tags::end());
    std::vector<uint8_t> bodyBytes = body.take();

    const uint64_t fileLength = kHeaderSize + bodyBytes.size();
    if (fileLength > 0xFFFFFFFFu)
        throw Error("movie too large");
    if (compression == Compression::Zlib) {
        bodyBytes = zlibCompress(bodyBytes);
        if (malformation.corruptZlibAt) {
            const size_t at = std::min(*malformation.corruptZlibAt, bodyBytes.size() - 1);
            bodyBytes[at] ^= 0xFF;
        }
    }

    const std::string signature =
        malformation.signature.value_or(compression == Compression::Zlib ? "CWS" : "FWS");
    if (signature.size() != 3)
        throw Error("a signature has three bytes");
    BitWriter file;
    file.bytes(std::span(reinterpret_cast<const uint8_t*>(signature.data()), 3));
    file.u8(malformation.version.value_or(version));
    file.u32(malformation.declaredLength.value_or(static_cast<uint32_t>(fileLength)));
    file.bytes(bodyBytes);
    file.bytes(malformation.trailingBytes);
    std::vector<uint8_t> out = file.take();
    if (malformation.truncateTo && *malformation.truncateTo < out.size())
        out.resize(*malformation.truncateTo);
    return out;
}

uint16_t CharacterIds::define(const std::string& name, std::optional<uint16_t> id)
{
    if (m_ids.count(name))
        throw Error("character '" + name + "' is defined twice");
    if (!id) {
        while (m_names.count(m_next) || m_reserved.count(m_next))
            ++m_next;
        if (m_next == 0xFFFF)
            throw Error("out of character ids");
        id = m_next++;
    } else if (m_names.count(*id)) {
        throw Error("character id " + std::to_string(*id) + " is taken by '" + m_names[*id] + "'");
    }
    m_ids[name] = *id;
    m_names[*id] = name;
    return *id;
}

uint16_t CharacterIds::lookup(const std::string& name) const
{
    auto found = m_ids.find(name);
    if (found == m_ids.end())
        throw Error("no character named '" + name + "'");
    return found->second;
}

} // namespace swfgen
