// A whole movie: header, tag stream, and the file bytes in FWS or CWS form.
//
// Building is deterministic: the same movie gives the same bytes on every run. The
// malformations make the defective files that a movie reader must survive.
#pragma once

#include "tools/swfgen/Tags.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace swfgen {

enum class Compression { None, Zlib };

// A tag stream that counts its frames: the main timeline or a sprite's.
class Timeline {
public:
    void add(Tag tag);
    void showFrame() { add(tags::showFrame()); }
    uint16_t frameCount() const { return m_frames; }
    const std::vector<Tag>& tags() const { return m_tags; }
    bool empty() const { return m_tags.empty(); }
    // The tag written last, for changing its header; null on an empty timeline.
    Tag* lastTag() { return m_tags.empty() ? nullptr : &m_tags.back(); }

private:
    std::vector<Tag> m_tags;
    uint16_t m_frames = 0;
};

// Defects applied to the written file.
struct Malformation {
    std::optional<std::string> signature;       // three bytes instead of "FWS"/"CWS"
    std::optional<uint8_t> version;             // instead of the movie's version
    std::optional<uint32_t> declaredLength;     // instead of the true file length
    std::optional<size_t> truncateTo;           // keep only this many bytes of the file
    std::optional<size_t> corruptZlibAt;        // flip a byte of the compressed body at this offset
    std::vector<uint8_t> trailingBytes;         // bytes beyond the declared length

    bool any() const
    {
        return signature || version || declaredLength || truncateTo || corruptZlibAt || !trailingBytes.empty();
    }
};

class Movie {
public:
    uint8_t version = 11;
    Rect frameSize{0, 11000, 0, 8000};
    uint16_t frameRate = 24 << 8;            // 8.8 fixed point
    std::optional<uint16_t> frameCountOverride; // the header's count instead of the ShowFrames
    Compression compression = Compression::None;
    Malformation malformation;
    Timeline timeline;

    // The file: header, frame size, rate, count, the tags and a closing End tag.
    std::vector<uint8_t> build() const;
};

// Character ids by name, handed out in order from 1 unless given.
class CharacterIds {
public:
    uint16_t define(const std::string& name, std::optional<uint16_t> id = std::nullopt);
    // Keeps an id out of automatic numbering, for a definition that names it later.
    void reserve(uint16_t id) { m_reserved.insert(id); }
    uint16_t lookup(const std::string& name) const;
    bool contains(const std::string& name) const { return m_ids.count(name) != 0; }

private:
    std::map<std::string, uint16_t> m_ids;
    std::map<uint16_t, std::string> m_names;
    std::set<uint16_t> m_reserved;
    uint16_t m_next = 1;
};

// zlib at a fixed level, so that the same input always compresses to the same bytes.
std::vector<uint8_t> zlibCompress(std::span<const uint8_t> data);

} // namespace swfgen
