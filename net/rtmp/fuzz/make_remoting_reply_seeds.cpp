// Writes the seeds of the remoting answer targets (remoting_reply_fuzz and
// remoting_reply_as3_fuzz) into the folder given: a mode byte of 0, then an answer in
// the packet layout as a gateway sends it: results to responders 1 and 12, an error
// status, a plain call with an array, a header that must be understood, a value that
// switches to AMF3, an answer of version 3, and one cut inside its last message.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

Bytes shortString(const std::string& value)
{
    Bytes out{uint8_t(value.size() >> 8), uint8_t(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes u32(size_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

Bytes number(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Bytes out{0x00};
    for (int i = 7; i >= 0; --i)
        out.push_back(uint8_t(bits >> (8 * i)));
    return out;
}

Bytes text(const std::string& value)
{
    Bytes out{0x02};
    append(out, shortString(value));
    return out;
}

Bytes status(const std::string& code, const std::string& level)
{
    Bytes out{0x03};
    append(out, shortString("level"));
    append(out, text(level));
    append(out, shortString("code"));
    append(out, text(code));
    append(out, {0x00, 0x00, 0x09});
    return out;
}

struct Answer {
    uint16_t version = 0;
    std::vector<Bytes> headers;
    std::vector<Bytes> messages;

    void header(const std::string& name, bool mustUnderstand, const Bytes& value)
    {
        Bytes record = shortString(name);
        record.push_back(mustUnderstand ? 1 : 0);
        append(record, u32(value.size()));
        append(record, value);
        headers.push_back(record);
    }
    void message(const std::string& target, const Bytes& value)
    {
        Bytes record = shortString(target);
        append(record, shortString("null"));
        append(record, u32(value.size()));
        append(record, value);
        messages.push_back(record);
    }
    Bytes bytes() const
    {
        Bytes out{0x00, uint8_t(version >> 8), uint8_t(version), uint8_t(headers.size() >> 8), uint8_t(headers.size())};
        for (const Bytes& record : headers)
            append(out, record);
        out.push_back(uint8_t(messages.size() >> 8));
        out.push_back(uint8_t(messages.size()));
        for (const Bytes& record : messages)
            append(out, record);
        return out;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    std::vector<Bytes> seeds;
    {
        Answer answer;
        answer.message("/1/onResult", number(7));
        answer.message("/12/onResult", text("twelve"));
        answer.message("/2/onStatus", status("Gateway.Fail", "error"));
        seeds.push_back(answer.bytes());
    }
    {
        Answer answer;
        answer.header("m", false, text("header"));
        answer.header("Unknown", true, text("must"));
        answer.message("m", {0x0a, 0x00, 0x00, 0x00, 0x02, 0x00, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0, 0x05});
        answer.message("onStatus", status("Server.Note", "status"));
        answer.message("a/b/c", number(1));
        seeds.push_back(answer.bytes());
    }
    {
        // An AMF3 object (marker 0x11): a dynamic anonymous object with one member.
        Answer answer;
        answer.version = 3;
        answer.message("/1/onResult", {0x11, 0x0a, 0x0b, 0x01, 0x03, 'a', 0x04, 0x05, 0x01});
        answer.message("/3/onStatus", {0x11, 0x06, 0x05, 'h', 'i'});
        seeds.push_back(answer.bytes());
    }
    {
        Answer answer;
        answer.message("/1/onResult", number(5));
        answer.message("/1/onResult", number(6));
        Bytes cut = answer.bytes();
        cut.resize(cut.size() - 3);
        seeds.push_back(cut);
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(dir + "/seed" + std::to_string(i), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
    }
    std::ofstream(dir + "/stamp") << "written\n";
    return 0;
}
