// The data messages of files Debian's ffmpeg wrote, against ffprobe's stream list and
// packet list: "onMetaData" of each MP4, the tags and cover pictures, the timed text of
// captions, MJPEG samples as "onImageData", and an XMP packet spliced into a file.
#include "media/stream/containers/ISOFile.h"

#include "IsoBuilder.h"
#include "memory/SystemAlloc.h"
#include "testsupport/Amf0Reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace media {
namespace {

using amftest::Message;
using amftest::Value;
using testing::iso::Bytes;

std::string fixture(const std::string& name)
{
    return std::string(TARMO_MEDIA_FIXTURE_DIR) + "/" + name;
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::optional<Message> readBack(const std::function<uint8_t*(uint32_t*)>& build)
{
    uint32_t length = 0;
    uint8_t* bytes = build(&length);
    if (!bytes)
        return std::nullopt;
    std::string error;
    auto message = amftest::readMessage(bytes, length, &error);
    Gelmo::systemFree(bytes);
    EXPECT_TRUE(message) << error;
    return message;
}

// ffprobe's flat stream list: stream index to its fields, quotes removed.
std::map<int, std::map<std::string, std::string>> streamsOf(const std::string& path)
{
    std::map<int, std::map<std::string, std::string>> streams;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::string prefix = "streams.stream.";
        const size_t equals = line.find('=');
        if (line.compare(0, prefix.size(), prefix) != 0 || equals == std::string::npos)
            continue;
        const size_t dot = line.find('.', prefix.size());
        const int index = std::stoi(line.substr(prefix.size(), dot - prefix.size()));
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        streams[index][line.substr(dot + 1, equals - dot - 1)] = value;
    }
    return streams;
}

struct KeyPacket {
    uint32_t stream;
    int64_t dts;
    uint64_t position;
    bool key;
};

std::vector<KeyPacket> packetsOf(const std::string& path)
{
    std::vector<KeyPacket> packets;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        if (fields.size() < 7 || fields[3] == "N/A" || fields[5] == "N/A")
            continue;
        packets.push_back({uint32_t(std::stoul(fields[1])), std::stoll(fields[3]), std::stoull(fields[5]), fields[6][0] == 'K'});
    }
    return packets;
}

struct Parsed {
    std::unique_ptr<MemIO> io = std::make_unique<MemIO>();
    std::unique_ptr<MP4File> file = std::make_unique<MP4File>();
    Bytes bytes;

    explicit Parsed(const std::string& name) : bytes(readFile(fixture(name)))
    {
        testing::iso::fill(*io, bytes);
        EXPECT_TRUE(file->parseBoxes(io.get(), int64_t(bytes.size()), -1));
    }

    std::optional<Message> metaData(bool amf3Form)
    {
        return readBack([&](uint32_t* length) { return file->buildOnMetaData(amf3Form, length); });
    }
};

double avcProfileNumber(const std::string& name)
{
    static const std::map<std::string, double> numbers = {
        {"Baseline", 66}, {"Constrained Baseline", 66}, {"Main", 77}, {"High", 100}, {"High 4:4:4 Predictive", 244}};
    const auto found = numbers.find(name);
    return found == numbers.end() ? -1 : found->second;
}

TEST(DataMessagesFixtureTest, OnMetaDataAgreesWithTheProbe)
{
    for (const char* name : {"h264-aac.mp4", "h264-aac-faststart.mp4", "h264-mp3.mov", "assets.3gp", "captions.mp4"}) {
        SCOPED_TRACE(name);
        Parsed p(name);
        auto m = p.metaData(true);
        ASSERT_TRUE(m);
        const Value& body = m->body;
        const auto streams = streamsOf(fixture(name) + ".streams.txt");
        const auto packets = packetsOf(fixture(name) + ".packets.csv");
        ASSERT_FALSE(streams.empty());

        double longest = 0;
        for (const auto& [index, s] : streams) {
            SCOPED_TRACE(index);
            if (s.count("duration") && s.at("duration") != "N/A")
                longest = std::max(longest, std::stod(s.at("duration")));
            const std::string& type = s.at("codec_type");
            if (type == "video") {
                EXPECT_EQ(body.find("width")->number, std::stod(s.at("width")));
                EXPECT_EQ(body.find("height")->number, std::stod(s.at("height")));
                EXPECT_EQ(body.find("videocodecid")->text, "avc1");
                EXPECT_EQ(body.find("avcprofile")->number, avcProfileNumber(s.at("profile")));
                EXPECT_EQ(body.find("avclevel")->number, std::stod(s.at("level")));
                const std::string& rate = s.at("r_frame_rate");
                const size_t slash = rate.find('/');
                EXPECT_NEAR(body.find("videoframerate")->number,
                            std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1)), 1e-9);

                // The key frames' decode times from the start, to the millisecond.
                const MP4Track& track = p.file->track(uint32_t(index));
                std::vector<double> times;
                std::vector<double> offsets;
                std::optional<int64_t> first;
                for (const KeyPacket& packet : packets) {
                    if (packet.stream != uint32_t(index))
                        continue;
                    if (!first)
                        first = packet.dts;
                    if (packet.key) {
                        times.push_back(std::lrint(double(packet.dts - *first) / track.timescale * 1000.0) / 1000.0);
                        offsets.push_back(double(packet.position));
                    }
                }
                const Value& seekpoints = *body.find("seekpoints");
                ASSERT_EQ(seekpoints.elements.size(), times.size());
                for (size_t i = 0; i < times.size(); ++i) {
                    EXPECT_EQ(seekpoints.elements[i].find("time")->number, times[i]) << i;
                    EXPECT_EQ(seekpoints.elements[i].find("offset")->number, offsets[i]) << i;
                }
            } else if (type == "audio") {
                EXPECT_EQ(body.find("audiosamplerate")->number, std::stod(s.at("sample_rate")));
                EXPECT_EQ(body.find("audiochannels")->number, std::stod(s.at("channels")));
                if (s.at("profile") == "LC") {
                    EXPECT_EQ(body.find("audiocodecid")->text, "mp4a");
                    EXPECT_EQ(body.find("aacaot")->number, 2);
                } else {
                    EXPECT_EQ(body.find("aacaot"), nullptr);
                }
            }
        }
        // The probe's durations leave out what the edit list trims (an MP3 encoder's delay
        // of about 50 ms); ours are the tracks' own.
        EXPECT_NEAR(body.find("duration")->number, longest, 0.1);
        EXPECT_EQ(body.find("trackinfo")->elements.size(), p.file->trackCount());
    }
}

TEST(DataMessagesFixtureTest, TagsAndCoverPictures)
{
    {
        Parsed p("tags.mp4");
        auto m = p.metaData(false);
        ASSERT_TRUE(m);
        const Value& tags = *m->body.find("tags");
        EXPECT_EQ(tags.count, p.file->itemCount());
        ASSERT_NE(tags.find("\xC2\xA9nam"), nullptr);
        EXPECT_EQ(tags.find("\xC2\xA9nam")->text, "Tone");
        const Value& track = *tags.find("trkn");
        ASSERT_EQ(track.elements.size(), 2u);
        EXPECT_EQ(track.elements[0].number, 3);
        EXPECT_EQ(track.elements[1].number, 12);
        EXPECT_EQ(tags.find("covr")->kind, Value::Number);
    }
    {
        Parsed p("covers.mp4");
        auto m = p.metaData(true);
        ASSERT_TRUE(m);
        const Value& tags = *m->body.find("tags");
        ASSERT_EQ(tags.countOf("covr"), 1u);
        const Value& covers = *tags.find("covr");
        ASSERT_EQ(covers.elements.size(), 2u);
        for (const Value& cover : covers.elements) {
            EXPECT_EQ(cover.kind, Value::ByteArray);
            EXPECT_EQ(cover.text.substr(0, 4), "\x89PNG");
        }
        EXPECT_NE(covers.elements[0].text, covers.elements[1].text);
    }
}

TEST(DataMessagesFixtureTest, CaptionsAsTimedText)
{
    Parsed p("captions.mp4");
    auto meta = p.metaData(false);
    ASSERT_TRUE(meta);
    std::vector<std::string> texts;
    std::vector<std::vector<std::pair<double, double>>> runs; // face flags, end
    MP4MessageInfo info{};
    while (p.file->getNextMessage(&info)) {
        if (info.kind != MP4MessageText)
            continue;
        ASSERT_LE(info.offset + info.size, p.bytes.size());
        auto m = readBack([&](uint32_t* length) {
            return p.file->buildOnTextData(info.track, false, p.bytes.data() + info.offset, info.size, length);
        });
        ASSERT_TRUE(m);
        EXPECT_EQ(m->body.find("trackid")->number, info.track);
        const std::string text = m->body.find("text")->text;
        if (text.empty())
            continue;
        texts.push_back(text);
        runs.emplace_back();
        if (const Value* style = m->body.find("style"))
            for (const Value& record : style->elements)
                runs.back().emplace_back(record.find("facestyleflags")->number, record.find("endchar")->number);
        const Value& sampleDescription = meta->body.find("trackinfo")->elements[info.track].find("sampledescription")->elements[0];
        EXPECT_EQ(sampleDescription.find("sampletype")->text, "tx3g");
        EXPECT_NE(sampleDescription.find("defaultstyle"), nullptr);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Bold line", "Italic line", "Plain and bold"}));
    ASSERT_EQ(runs.size(), 3u);
    ASSERT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0][0], (std::pair<double, double>{1, 9}));
    ASSERT_FALSE(runs[1].empty());
    EXPECT_EQ(runs[1][0].first, 2);
    // "Plain " then the bold run to the end.
    bool bold = false;
    for (auto [flags, end] : runs[2])
        bold |= flags == 1 && end == 14;
    EXPECT_TRUE(bold);
}

TEST(DataMessagesFixtureTest, MjpegSamplesAsImageData)
{
    Parsed p("mjpeg.mov");
    const auto packets = packetsOf(fixture("mjpeg.mov") + ".packets.csv");
    size_t images = 0;
    MP4MessageInfo info{};
    while (p.file->getNextMessage(&info)) {
        if (info.kind != MP4MessageImage)
            continue;
        ASSERT_LE(info.offset + info.size, p.bytes.size());
        const uint8_t* sample = p.bytes.data() + info.offset;
        auto m = readBack([&](uint32_t* length) { return p.file->buildOnImageData(info.track, true, sample, info.size, length); });
        ASSERT_TRUE(m);
        const Value& data = *m->body.find("data");
        EXPECT_EQ(data.kind, Value::ByteArray);
        EXPECT_EQ(data.text.size(), info.size);
        EXPECT_EQ(data.text.substr(0, 2), "\xFF\xD8");
        ++images;
    }
    EXPECT_EQ(images, packets.size());
    EXPECT_GT(images, 0u);
}

// An XMP packet spliced in as a top-level box; chunk offsets are not the search's concern.
TEST(DataMessagesFixtureTest, AnXmpPacketSplicedIntoAFile)
{
    const Bytes identifier = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                              0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
    const std::string packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"
                               "<?xpacket end=\"w\"?>";
    const Bytes xmp = testing::iso::box("uuid", testing::iso::cat({identifier, Bytes(packet.begin(), packet.end())}));

    // The offset of the end of the first top-level box of that type.
    const auto endOf = [](const Bytes& file, const char* type) {
        for (size_t at = 0; at + 8 <= file.size();) {
            const uint32_t size = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
            if (size < 8)
                break;
            if (std::memcmp(&file[at + 4], type, 4) == 0)
                return at + size;
            at += size;
        }
        return size_t(0);
    };
    const auto splice = [&](const Bytes& file, size_t at) {
        Bytes out(file.begin(), file.begin() + std::ptrdiff_t(at));
        out.insert(out.end(), xmp.begin(), xmp.end());
        out.insert(out.end(), file.begin() + std::ptrdiff_t(at), file.end());
        return out;
    };
    const Bytes movieLast = readFile(fixture("h264-aac.mp4"));
    const Bytes movieFirst = readFile(fixture("h264-aac-faststart.mp4"));
    ASSERT_NE(endOf(movieLast, "ftyp"), 0u);
    ASSERT_NE(endOf(movieFirst, "moov"), 0u);
    ASSERT_NE(endOf(movieFirst, "mdat"), 0u);
    const struct {
        const char* name;
        Bytes file;
        bool found;
    } cases[] = {
        {"before the movie box", splice(movieLast, endOf(movieLast, "ftyp")), true},
        {"right after the movie box", splice(movieFirst, endOf(movieFirst, "moov")), true},
        {"after the media data", splice(movieFirst, endOf(movieFirst, "mdat")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int64_t total : {int64_t(c.file.size()), int64_t(-1)}) {
            MemIO io;
            testing::iso::fill(io, c.file);
            auto search = std::make_unique<XMPFile>();
            EXPECT_EQ(search->parseBoxes(&io, total, -1), c.found);
            if (!c.found)
                continue;
            auto m = readBack([&](uint32_t* length) { return search->buildOnXMPData(false, length); });
            ASSERT_TRUE(m);
            EXPECT_EQ(m->body.find("data")->text, packet);
        }
        // The file still parses as a movie.
        MemIO io;
        testing::iso::fill(io, c.file);
        auto file = std::make_unique<MP4File>();
        EXPECT_TRUE(file->parseBoxes(&io, int64_t(c.file.size()), -1));
    }
}

} // namespace
} // namespace media
