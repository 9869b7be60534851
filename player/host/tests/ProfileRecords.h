// Reads a profile stream back: the records of the recorder's bytes, and the chunks of a
// profile file. Every field is checked against the bytes left; a record that does not
// parse ends the reading with an error naming where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vello::test {

struct ProfileRecord {
    uint8_t tag = 0;
    uint64_t time = 0;
    // A string, movie or definition id; a line's value; tag 79's value.
    uint32_t id = 0;
    // Tags 49 and 80: the file's id.
    uint32_t fileId = 0;
    // A definition's text.
    std::string text;
    // A movie's bytes.
    std::vector<uint8_t> bytes;
};

class ProfileReader {
public:
    ProfileReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    // Every record; false (with `error`) at the first that does not parse.
    bool readRecords(std::vector<ProfileRecord>& out)
    {
        while (m_at < m_size) {
            ProfileRecord record;
            if (!readRecord(record))
                return false;
            out.push_back(std::move(record));
        }
        return true;
    }

    // The records of a file of chunks: each an 8-byte header (count, 27, three zeros)
    // and that many bytes of records.
    bool readChunks(std::vector<ProfileRecord>& out, int* chunks = nullptr)
    {
        int count = 0;
        while (m_at < m_size) {
            uint64_t length = 0;
            if (!readLittleEndian(length, 4) || m_at + 4 > m_size || m_data[m_at] != 27 || m_data[m_at + 1] != 0
                || m_data[m_at + 2] != 0 || m_data[m_at + 3] != 0)
                return fail("a chunk header");
            m_at += 4;
            if (m_at + length > m_size)
                return fail("a chunk's length");
            ProfileReader chunk(m_data + m_at, size_t(length));
            if (!chunk.readRecords(out))
                return fail("a chunk's records: " + chunk.error);
            m_at += size_t(length);
            ++count;
        }
        if (chunks)
            *chunks = count;
        return true;
    }

    std::string error;

private:
    bool fail(const std::string& what)
    {
        error = what + " at byte " + std::to_string(m_at);
        return false;
    }

    bool readLittleEndian(uint64_t& out, int count)
    {
        if (m_at + size_t(count) > m_size)
            return false;
        out = 0;
        for (int i = 0; i < count; ++i)
            out |= uint64_t(m_data[m_at + size_t(i)]) << (8 * i);
        m_at += size_t(count);
        return true;
    }

    bool readId(uint32_t& out, int count)
    {
        uint64_t value = 0;
        if (!readLittleEndian(value, count))
            return false;
        out = uint32_t(value);
        return true;
    }

    bool readCodePoint(uint32_t& out)
    {
        if (m_at >= m_size)
            return false;
        const uint8_t lead = m_data[m_at];
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (m_at + size_t(length) > m_size)
            return false;
        static constexpr uint8_t kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        out = lead & kLeadBits[length];
        for (int i = 1; i < length; ++i)
            out = (out << 6) | (m_data[m_at + size_t(i)] & 0x3F);
        m_at += size_t(length);
        return true;
    }

    bool readRecord(ProfileRecord& record)
    {
        record.tag = m_data[m_at++];
        const uint8_t tag = record.tag;
        const auto time = [&] { return readLittleEndian(record.time, 8); };
        bool ok = false;
        if (tag == 39 || tag == 40 || tag == 41 || tag == 42 || tag == 50 || tag == 59 || tag == 60 || tag == 75
            || tag == 76 || tag == 77 || tag == 78) {
            ok = time();
        } else if (tag == 49 || tag == 80) {
            ok = time() && readCodePoint(record.id) && readCodePoint(record.fileId);
        } else if (tag >= 51 && tag <= 54) {
            ok = readId(record.id, tag - 50);
        } else if (tag >= 55 && tag <= 58) {
            ok = time() && readId(record.id, tag - 54);
        } else if (tag >= 61 && tag <= 64) {
            ok = readId(record.id, tag - 60);
            size_t end = m_at;
            while (ok && end < m_size && m_data[end] != 0)
                ++end;
            ok = ok && end < m_size;
            if (ok) {
                record.text.assign(reinterpret_cast<const char*>(m_data + m_at), end - m_at);
                m_at = end + 1;
            }
        } else if (tag >= 65 && tag <= 68) {
            uint64_t length = 0;
            ok = readId(record.id, tag - 64) && readLittleEndian(length, 4) && m_at + length <= m_size;
            if (ok) {
                record.bytes.assign(m_data + m_at, m_data + m_at + length);
                m_at += size_t(length);
            }
        } else if (tag >= 69 && tag <= 72) {
            ok = readId(record.id, tag - 68);
        } else if (tag == 79) {
            ok = time() && readId(record.id, 4);
        }
        return ok || fail("record of tag " + std::to_string(tag));
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace vello::test
