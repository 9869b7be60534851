// A strict reader of AMF0 data messages for the tests and fuzz targets of the media
// containers: a message (the AMF3 selector byte 0x00 when present, a string name, a
// value) into a value tree of numbers, strings, long strings, objects, ECMA and strict
// arrays, and AMF3 byte arrays after the 0x11 switch. Any other marker, a length past
// the end, a missing end marker or bytes left over fail the read.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace media::amftest {

struct Value {
    enum Kind { Number, String, LongString, Object, EcmaArray, StrictArray, ByteArray };
    Kind kind = Number;
    double number = 0;
    std::string text;  // strings and byte arrays
    uint32_t count = 0; // the ECMA array's stated count
    // The members of objects and ECMA arrays, in order: their keys and their values.
    std::vector<std::string> keys;
    std::vector<Value> values;
    std::vector<Value> elements; // strict arrays

    // The first member of that key, or null.
    const Value* find(const std::string& key) const
    {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                return &values[i];
        return nullptr;
    }
    // Every member of that key, in order.
    std::vector<const Value*> all(const std::string& key) const
    {
        std::vector<const Value*> out;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                out.push_back(&values[i]);
        return out;
    }
    size_t countOf(const std::string& key) const { return all(key).size(); }
};

struct Message {
    bool amf3Form = false;
    std::string name;
    Value body;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t length) : m_at(data), m_end(data + length) {}

    std::optional<Message> message()
    {
        Message out;
        if (m_at < m_end && *m_at == 0x00) {
            out.amf3Form = true;
            ++m_at;
        }
        Value name;
        if (!value(name, 0) || name.kind != Value::String)
            return fail("the name is not a string");
        out.name = name.text;
        if (!value(out.body, 0))
            return std::nullopt;
        if (m_at != m_end)
            return fail("bytes after the message");
        return out;
    }

    const std::string& error() const { return m_error; }

private:
    std::nullopt_t fail(const char* why)
    {
        if (m_error.empty())
            m_error = why;
        return std::nullopt;
    }
    bool bad(const char* why)
    {
        fail(why);
        return false;
    }

    bool take(size_t count, uint64_t& out)
    {
        if (size_t(m_end - m_at) < count)
            return bad("a field runs past the end");
        out = 0;
        for (size_t i = 0; i < count; ++i)
            out = out << 8 | *m_at++;
        return true;
    }
    bool bytes(size_t count, std::string& out)
    {
        if (size_t(m_end - m_at) < count)
            return bad("a text runs past the end");
        out.assign(reinterpret_cast<const char*>(m_at), count);
        m_at += count;
        return true;
    }
    bool key(std::string& out)
    {
        uint64_t length = 0;
        return take(2, length) && bytes(size_t(length), out);
    }
    bool u29(uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            uint64_t byte = 0;
            if (!take(1, byte))
                return false;
            if (i == 3) {
                out = out << 8 | uint32_t(byte);
                return true;
            }
            out = out << 7 | uint32_t(byte & 0x7F);
            if (!(byte & 0x80))
                return true;
        }
        return true;
    }
    // Key/value pairs up to the empty key and 0x09.
    bool members(Value& into, int depth)
    {
        for (;;) {
            std::string name;
            if (!key(name))
                return false;
            if (name.empty()) {
                uint64_t marker = 0;
                if (!take(1, marker))
                    return false;
                if (marker != 0x09)
                    return bad("an empty key without the end marker");
                return true;
            }
            Value member;
            if (!value(member, depth + 1))
                return false;
            into.keys.push_back(std::move(name));
            into.values.push_back(std::move(member));
        }
    }
    bool value(Value& out, int depth)
    {
        if (depth > 64)
            return bad("nested too deep");
        uint64_t marker = 0;
        if (!take(1, marker))
            return false;
        uint64_t field = 0;
        switch (marker) {
        case 0x00: {
            out.kind = Value::Number;
            if (!take(8, field))
                return false;
            std::memcpy(&out.number, &field, 8);
            return true;
        }
        case 0x02:
            out.kind = Value::String;
            return take(2, field) && bytes(size_t(field), out.text);
        case 0x0C:
            out.kind = Value::LongString;
            return take(4, field) && bytes(size_t(field), out.text);
        case 0x03:
            out.kind = Value::Object;
            return members(out, depth);
        case 0x08:
            out.kind = Value::EcmaArray;
            if (!take(4, field))
                return false;
            out.count = uint32_t(field);
            return members(out, depth);
        case 0x0A: {
            out.kind = Value::StrictArray;
            if (!take(4, field))
                return false;
            if (field > size_t(m_end - m_at))
                return bad("a strict array longer than the bytes left");
            for (uint64_t i = 0; i < field; ++i) {
                out.elements.emplace_back();
                if (!value(out.elements.back(), depth + 1))
                    return false;
            }
            return true;
        }
        case 0x11: {
            if (!take(1, field))
                return false;
            if (field != 0x0C)
                return bad("an AMF3 value other than a byte array");
            uint32_t header = 0;
            if (!u29(header))
                return false;
            if (!(header & 1))
                return bad("a byte-array reference");
            out.kind = Value::ByteArray;
            return bytes(header >> 1, out.text);
        }
        default:
            return bad("an unknown marker");
        }
    }

    const uint8_t* m_at;
    const uint8_t* m_end;
    std::string m_error;
};

inline std::optional<Message> readMessage(const uint8_t* data, size_t length, std::string* error = nullptr)
{
    Reader reader(data, length);
    auto out = reader.message();
    if (error)
        *error = reader.error();
    return out;
}

} // namespace media::amftest
