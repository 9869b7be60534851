// The data messages of ISO base media files over hand-built boxes and samples, each read
// back by the strict AMF0 reader: the writer, "onMetaData", "onImageData", "onTextData"
// and the XMP packet search with "onXMPData".
#include "media/stream/containers/ISOFile.h"

#include "IsoBuilder.h"
#include "memory/SystemAlloc.h"
#include "testsupport/Amf0Reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {
namespace {

using namespace testing::iso;
using amftest::Message;
using amftest::Value;

// Reads a handed-out message back whole and frees it.
std::optional<Message> readBack(const std::function<uint8_t*(uint32_t*)>& build, Bytes* raw = nullptr)
{
    uint32_t length = 0;
    uint8_t* bytes = build(&length);
    if (!bytes)
        return std::nullopt;
    if (raw)
        raw->assign(bytes, bytes + length);
    std::string error;
    auto message = amftest::readMessage(bytes, length, &error);
    Gelmo::systemFree(bytes);
    EXPECT_TRUE(message) << error;
    return message;
}

std::vector<std::string> keysOf(const Value& v)
{
    return v.keys;
}

// The writer's operations opened up for the tests.
class Writer : public ISOFile {
public:
    bool parseBoxes(BaseIO*, int64_t, int64_t) override { return false; }
    using ISOFile::beginMessage;
    using ISOFile::putByte;
    using ISOFile::putDouble;
    using ISOFile::putNumberProperty;
    using ISOFile::putString;
    using ISOFile::putStringProperty;
    using ISOFile::putU29;
    using ISOFile::takeMessage;

    Bytes take()
    {
        uint32_t length = 0;
        uint8_t* bytes = takeMessage(&length);
        Bytes out(bytes, bytes + length);
        Gelmo::systemFree(bytes);
        EXPECT_EQ(m_message, nullptr);
        EXPECT_EQ(m_messageCapacity, 0u);
        EXPECT_EQ(m_messageLength, 0u);
        return out;
    }
    uint32_t capacity() const { return m_messageCapacity; }
};

Bytes utf8(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

TEST(DataMessageWriterTest, StringsInTheirForms)
{
    const std::string longText(70'000, 'x');
    const struct {
        const char* name;
        std::string text;
        bool null;
        bool typed;
        Bytes expected;
    } cases[] = {
        {"typed", "abc", false, true, {0x02, 0, 3, 'a', 'b', 'c'}},
        {"untyped", "abc", false, false, {0, 3, 'a', 'b', 'c'}},
        {"null is empty", "", true, true, {0x02, 0, 0}},
        {"0xFF 0xFF is empty", "\xFF\xFFzz", false, false, {0, 0}},
        {"a lone 0xFF is kept", "\xFF", false, false, {0, 1, 0xFF}},
        {"ends at the first NUL", std::string("ab\0cd", 5), false, false, {0, 2, 'a', 'b'}},
        {"UTF-16 to UTF-8", std::string("\xFE\xFF\x00\x41\x00\xE9\x20\xAC", 8), false, false,
         {0, 6, 'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
        {"UTF-16 ends at a 0 unit", std::string("\xFE\xFF\x00\x41\x00\x00\x00\x42", 8), false, false, {0, 1, 'A'}},
        {"UTF-16 odd byte dropped", std::string("\xFE\xFF\x00\x41\x00", 5), false, false, {0, 1, 'A'}},
        {"a surrogate pair is four bytes", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), false, false,
         {0, 4, 0xF0, 0x9F, 0x98, 0x80}},
        {"a lone surrogate is U+FFFD", std::string("\xFE\xFF\xDC\x00\x00\x41", 6), false, false,
         {0, 4, 0xEF, 0xBF, 0xBD, 'A'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w;
        w.beginMessage();
        w.putString(c.null ? nullptr : c.text.data(), c.null ? 0 : c.text.size(), c.typed);
        EXPECT_EQ(w.take(), c.expected);
    }

    Writer w;
    w.beginMessage();
    w.putString(longText.c_str(), true);
    Bytes typed = w.take();
    ASSERT_EQ(typed.size(), 5u + 70'000u);
    EXPECT_EQ(Bytes(typed.begin(), typed.begin() + 5), (Bytes{0x0C, 0x00, 0x01, 0x11, 0x70}));
    w.beginMessage();
    w.putString(longText.substr(0, 65'535).c_str(), true);
    EXPECT_EQ(w.take()[0], 0x02);
    w.beginMessage();
    w.putString(longText.c_str(), false);
    Bytes untyped = w.take();
    ASSERT_EQ(untyped.size(), 2u + 65'535u);
    EXPECT_EQ(untyped[0], 0xFF);
    EXPECT_EQ(untyped[1], 0xFF);
}

TEST(DataMessageWriterTest, NumbersU29AndTheGrowingBuffer)
{
    const struct {
        uint32_t value;
        Bytes expected;
    } u29[] = {
        {0, {0}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x80, 0xC0, 0x80, 0x00}},
        {0x3FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x40000000, {0}},
    };
    for (const auto& c : u29) {
        SCOPED_TRACE(c.value);
        Writer w;
        w.beginMessage();
        w.putU29(c.value);
        EXPECT_EQ(w.take(), c.expected);
    }

    Writer w;
    w.beginMessage();
    w.putNumberProperty("n", 1.5);
    w.putStringProperty("s", "t");
    EXPECT_EQ(w.take(), (Bytes{0, 1, 'n', 0x00, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0, 1, 's', 0x02, 0, 1, 't'}));

    w.beginMessage();
    EXPECT_EQ(w.capacity(), 2048u);
    for (int i = 0; i < 2047; ++i)
        w.putByte(uint8_t(i));
    EXPECT_EQ(w.capacity(), 2048u);
    w.putByte(0xAA);
    EXPECT_EQ(w.capacity(), 4096u);
    const Bytes bytes = w.take();
    ASSERT_EQ(bytes.size(), 2048u);
    for (int i = 0; i < 2047; ++i)
        ASSERT_EQ(bytes[i], uint8_t(i));
    EXPECT_EQ(bytes[2047], 0xAA);
}

TEST(DataMessageWriterTest, CodesLanguagesAndUtf8)
{
    char code[9];
    fourCCToUtf8(fourCC("\xA9nam"), code);
    EXPECT_EQ(utf8(code), (Bytes{0xC2, 0xA9, 0x6E, 0x61, 0x6D}));
    fourCCToUtf8(fourCC("avc1"), code);
    EXPECT_STREQ(code, "avc1");
    fourCCToUtf8(0xFFFFFFFF, code);
    EXPECT_EQ(std::strlen(code), 8u);

    char language[4];
    unpackLanguageCode(kEnglish, language);
    EXPECT_STREQ(language, "eng");
    unpackLanguageCode(0, language);
    EXPECT_STREQ(language, "   ");
    unpackLanguageCode(uint16_t(('f' - 0x60) << 10), language);
    EXPECT_STREQ(language, "f  ");

    uint8_t out[3] = {};
    EXPECT_EQ(encodeUtf8(0x41, out, 1), 1u);
    EXPECT_EQ(encodeUtf8(0xE9, out, 1), 0u);
    EXPECT_EQ(encodeUtf8(0xE9, out, 2), 2u);
    EXPECT_EQ(encodeUtf8(0x20AC, out, 2), 0u);
    EXPECT_EQ(encodeUtf8(0x20AC, out, 3), 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xE2, 0x82, 0xAC}));

    const uint8_t buffer[] = {1, 2, 3};
    const uint8_t* at = buffer;
    EXPECT_EQ(readUIntFromBuffer(at, 2, buffer + 3), 0x0102u);
    EXPECT_EQ(readUIntFromBuffer(at, 0, buffer + 3), 0u);
    EXPECT_EQ(readUIntFromBuffer(at, 4, buffer + 3), 3u);
    EXPECT_EQ(at, buffer + 3);
    EXPECT_EQ(readUIntFromBuffer(at, 1, buffer + 3), 0u);
}

// Files of hand-built boxes.

struct Parsed {
    std::unique_ptr<MemIO> io = std::make_unique<MemIO>();
    std::unique_ptr<MP4File> file = std::make_unique<MP4File>();

    explicit Parsed(const Bytes& bytes)
    {
        fill(*io, bytes);
        EXPECT_TRUE(file->parseBoxes(io.get(), -1, -1));
    }

    std::optional<Message> metaData(bool amf3Form, Bytes* raw = nullptr)
    {
        return readBack([&](uint32_t* length) { return file->buildOnMetaData(amf3Form, length); }, raw);
    }
};

Bytes udta(const Bytes& body)
{
    return box("udta", body);
}

Bytes meta(const Bytes& body)
{
    return box("meta", Fields().u32(0).raw(body));
}

Bytes dataChild(uint32_t type, const Bytes& value)
{
    return box("data", Fields().u32(type).u32(0).raw(value));
}

TrackSpec videoAt30000()
{
    TrackSpec t;
    t.descriptions = avcTrackDescriptions(320, 240);
    t.timescale = 30'000;
    t.duration = 38 * 1001;
    t.times = {{38, 1001}};
    t.chunkMap = {{1, 38, 1}};
    t.sizes.assign(38, 10);
    t.offsets = {5000};
    t.sync = {1, 38};
    return t;
}

TrackSpec aacTrack()
{
    TrackSpec t;
    t.descriptions = aacTrackDescriptions();
    t.timescale = 44'100;
    t.duration = 44'100 * 2;
    return t;
}

TrackSpec timedTextTrack()
{
    TrackSpec t;
    t.descriptions = stsd({sampleEntry("tx3g", Fields()
        .u32(0x20000000).u8(1).u8(0xFF).u32(0x11223344).u16(1).u16(2).u16(30).u16(40)
        .u16(0).u16(5).u16(7).u8(1).u8(18).u32(0xAABBCCDD)
        .raw(box("ftab", Fields().u16(2).u16(7).u8(5).text("Serif").u16(9).u8(4).text("Sans"))))});
    return t;
}

TEST(OnMetaDataTest, TracksCodecsAndSeekPoints)
{
    Parsed p(moov({videoAt30000(), aacTrack()}));
    Bytes raw;
    auto m = p.metaData(true, &raw);
    ASSERT_TRUE(m);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 4), (Bytes{0x00, 0x02, 0x00, 0x0A}));
    EXPECT_TRUE(m->amf3Form);
    EXPECT_EQ(m->name, "onMetaData");
    const Value& body = m->body;
    EXPECT_EQ(body.kind, Value::EcmaArray);
    EXPECT_EQ(body.count, 0u);
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"duration", "moovposition", "width", "height", "videocodecid",
                                                      "audiocodecid", "avcprofile", "avclevel", "aacaot",
                                                      "videoframerate", "seekpoints", "audiosamplerate",
                                                      "audiochannels", "trackinfo"}));
    EXPECT_DOUBLE_EQ(body.find("duration")->number, 2.0);
    EXPECT_EQ(body.find("moovposition")->number, 8.0);
    EXPECT_EQ(body.find("width")->number, 320);
    EXPECT_EQ(body.find("height")->number, 240);
    EXPECT_EQ(body.find("videocodecid")->text, "avc1");
    EXPECT_EQ(body.find("audiocodecid")->text, "mp4a");
    EXPECT_EQ(body.find("avcprofile")->number, 0x64);
    EXPECT_EQ(body.find("avclevel")->number, 0x1F);
    EXPECT_EQ(body.find("aacaot")->number, 2);
    EXPECT_NEAR(body.find("videoframerate")->number, 29.97002997, 1e-8);
    EXPECT_EQ(body.find("audiosamplerate")->number, 44'100);
    EXPECT_EQ(body.find("audiochannels")->number, 2);

    const Value& seekpoints = *body.find("seekpoints");
    ASSERT_EQ(seekpoints.kind, Value::StrictArray);
    ASSERT_EQ(seekpoints.elements.size(), 2u);
    EXPECT_EQ(seekpoints.elements[0].find("time")->number, 0);
    EXPECT_EQ(seekpoints.elements[0].find("offset")->number, 5000);
    // The 38th sample decodes at 37,037 of 30,000.
    EXPECT_EQ(seekpoints.elements[1].find("time")->number, 1.235);
    EXPECT_EQ(seekpoints.elements[1].find("offset")->number, 5000 + 37 * 10);

    const Value& trackinfo = *body.find("trackinfo");
    ASSERT_EQ(trackinfo.elements.size(), 2u);
    EXPECT_EQ(keysOf(trackinfo.elements[0]), (std::vector<std::string>{"length", "timescale", "language", "sampledescription"}));
    EXPECT_EQ(trackinfo.elements[0].find("length")->number, 38 * 1001);
    EXPECT_EQ(trackinfo.elements[0].find("timescale")->number, 30'000);
    EXPECT_EQ(trackinfo.elements[0].find("language")->text, "eng");
    ASSERT_EQ(trackinfo.elements[1].find("sampledescription")->elements.size(), 1u);
    EXPECT_EQ(trackinfo.elements[1].find("sampledescription")->elements[0].find("sampletype")->text, "mp4a");

    // The AMF0 form is the same message without the selector.
    Bytes amf0;
    auto plain = p.metaData(false, &amf0);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->amf3Form);
    EXPECT_EQ(Bytes(amf0.begin(), amf0.end()), Bytes(raw.begin() + 1, raw.end()));
}

TEST(OnMetaDataTest, WithoutUsableTracksEveryTrackIsStillListed)
{
    TrackSpec unknown;
    unknown.descriptions = stsd({videoEntry("xxxx", 64, 48)});
    Bytes noTableTrak = box("trak", cat({tkhd(), box("mdia", mdhd(1000, 500, 0))}));
    Parsed p(box("moov", cat({mvhd(1000), trak(unknown), noTableTrak})));
    auto m = p.metaData(false);
    ASSERT_TRUE(m);
    EXPECT_EQ(keysOf(m->body), (std::vector<std::string>{"duration", "moovposition", "trackinfo"}));
    EXPECT_EQ(m->body.find("duration")->number, 0);
    const Value& trackinfo = *m->body.find("trackinfo");
    ASSERT_EQ(trackinfo.elements.size(), 2u);
    EXPECT_EQ(trackinfo.elements[0].find("sampledescription")->elements[0].find("sampletype")->text, "xxxx");
    EXPECT_EQ(trackinfo.elements[1].find("length")->number, 500);
    EXPECT_EQ(trackinfo.elements[1].find("language"), nullptr);
    EXPECT_TRUE(trackinfo.elements[1].find("sampledescription")->elements.empty());
}

TEST(OnMetaDataTest, TagsChaptersDownloadHintsAndTimedTextDefaults)
{
    const Bytes title = box("\xA9nam", dataChild(1, Fields().text("Tone")));
    const Bytes trkn = box("trkn", dataChild(0, {0, 0, 0, 3, 0, 12, 0, 0}));
    const Bytes tmpo = box("tmpo", dataChild(21, {0, 0, 0, 120}));
    const Bytes cover = box("covr", cat({dataChild(13, {0xFF, 0xD8, 0xFF}), dataChild(14, {0x89, 'P'}), dataChild(14, {0x89, 'Q', 'R'})}));
    const Bytes wide = box("\xA9" "day", dataChild(1, Fields().text("\xFE\xFF").u16(0x32).u16(0x30)));
    const Bytes ilst = box("ilst", cat({title, trkn, tmpo, cover, wide}));
    const Bytes auth = fullBox("auth", 0, 0, Fields().u16(kEnglish).text("Tarmo"));
    const Bytes chpl = fullBox("chpl", 0, 0, Fields().u8(2).u64(0).u8(5).text("First").u64(15'000'000).u8(6).text("Second"));
    const Bytes pdin = fullBox("pdin", 0, 0, Fields().u32(8000).u32(3).u32(16000).u32(1));
    const Bytes file = cat({ftyp(), pdin, moov({aacTrack(), timedTextTrack()}, udta(cat({meta(ilst), auth, chpl})))});

    for (bool amf3Form : {false, true}) {
        SCOPED_TRACE(amf3Form);
        Parsed p(file);
        ASSERT_EQ(p.file->itemCount(), 8u);
        auto m = p.metaData(amf3Form);
        ASSERT_TRUE(m);
        const Value& tags = *m->body.find("tags");
        ASSERT_EQ(tags.kind, Value::EcmaArray);
        EXPECT_EQ(tags.count, 8u);
        EXPECT_EQ(tags.find("\xC2\xA9nam")->text, "Tone");
        const Value& track = *tags.find("trkn");
        ASSERT_EQ(track.kind, Value::StrictArray);
        ASSERT_EQ(track.elements.size(), 2u);
        EXPECT_EQ(track.elements[0].number, 3);
        EXPECT_EQ(track.elements[1].number, 12);
        EXPECT_EQ(tags.find("tmpo")->kind, Value::Number);
        EXPECT_EQ(tags.find("tmpo")->number, 120);
        EXPECT_EQ(tags.find("\xC2\xA9" "day")->text, "20");
        EXPECT_EQ(tags.find("auth-eng")->text, "Tarmo");
        const auto covers = tags.all("covr");
        if (amf3Form) {
            // The JPEG on its own, then the run of two PNGs under one key.
            ASSERT_EQ(covers.size(), 2u);
            ASSERT_EQ(covers[0]->elements.size(), 1u);
            EXPECT_EQ(covers[0]->elements[0].kind, Value::ByteArray);
            EXPECT_EQ(covers[0]->elements[0].text, std::string("\xFF\xD8\xFF"));
            ASSERT_EQ(covers[1]->elements.size(), 2u);
            EXPECT_EQ(covers[1]->elements[0].text, std::string("\x89P"));
            EXPECT_EQ(covers[1]->elements[1].text, std::string("\x89QR"));
        } else {
            ASSERT_EQ(covers.size(), 3u);
            for (const Value* cover : covers) {
                EXPECT_EQ(cover->kind, Value::Number);
                EXPECT_EQ(cover->number, 0);
            }
        }

        const Value& chapters = *m->body.find("chapters");
        ASSERT_EQ(chapters.elements.size(), 2u);
        EXPECT_EQ(chapters.elements[1].find("title")->text, "Second");
        EXPECT_DOUBLE_EQ(chapters.elements[1].find("time")->number, double(p.file->chapters()[1].startTime) / p.file->movieTimescale());
        const Value& downloads = *m->body.find("progressivedownloadinfo");
        ASSERT_EQ(downloads.elements.size(), 2u);
        EXPECT_EQ(downloads.elements[1].find("rate")->number, 16000);
        EXPECT_EQ(downloads.elements[1].find("initialdelay")->number, 1);

        const Value& text = m->body.find("trackinfo")->elements[1].find("sampledescription")->elements[0];
        EXPECT_EQ(keysOf(text), (std::vector<std::string>{"sampletype", "displayflags", "horizontaljustification",
                                                          "verticaljustification", "backgroundcolor", "defaulttextbox",
                                                          "defaultstyle", "fonttable"}));
        EXPECT_EQ(text.find("sampletype")->text, "tx3g");
        EXPECT_EQ(text.find("displayflags")->number, 0x20000000);
        EXPECT_EQ(text.find("backgroundcolor")->number, 0x11223344);
        EXPECT_EQ(text.find("defaulttextbox")->find("bottom")->number, 30);
        EXPECT_EQ(text.find("defaultstyle")->find("textcolor")->number, 0xAABBCCDD);
        const Value& fonts = *text.find("fonttable");
        ASSERT_EQ(fonts.elements.size(), 2u);
        EXPECT_EQ(fonts.elements[1].find("fontid")->number, 9);
        EXPECT_EQ(fonts.elements[1].find("fontname")->text, "Sans");
    }
}

TEST(OnImageDataTest, TheSampleGoesOnlyInTheAmf3Form)
{
    TrackSpec image;
    image.descriptions = stsd({sampleEntry("jpeg", {})});
    Parsed p(moov({aacTrack(), image}));
    const uint8_t sample[] = {0xFF, 0xD8, 0xFF, 0xD9};
    auto amf3 = readBack([&](uint32_t* length) { return p.file->buildOnImageData(1, true, sample, 4, length); });
    ASSERT_TRUE(amf3);
    EXPECT_EQ(amf3->name, "onImageData");
    EXPECT_EQ(keysOf(amf3->body), (std::vector<std::string>{"trackid", "data"}));
    EXPECT_EQ(amf3->body.find("trackid")->number, 1);
    EXPECT_EQ(amf3->body.find("data")->text, std::string("\xFF\xD8\xFF\xD9"));
    auto amf0 = readBack([&](uint32_t* length) { return p.file->buildOnImageData(1, false, sample, 4, length); });
    ASSERT_TRUE(amf0);
    EXPECT_EQ(keysOf(amf0->body), (std::vector<std::string>{"trackid"}));
    uint32_t length = 0;
    EXPECT_EQ(p.file->buildOnImageData(2, true, sample, 4, &length), nullptr);
    EXPECT_EQ(p.file->buildOnTextData(2, true, sample, 4, &length), nullptr);
}

// Timed-text samples.

Bytes textSample(const std::string& text, const Bytes& boxes = {})
{
    return cat({Fields().u16(uint32_t(text.size())).text(text), boxes});
}

TEST(OnTextDataTest, TextAndModifierBoxes)
{
    Parsed p(moov({timedTextTrack()}));
    const struct {
        const char* name;
        Bytes sample;
        std::function<void(const Value&)> check;
    } cases[] = {
        {"only 00 00", {0, 0},
         [](const Value& v) {
             EXPECT_EQ(keysOf(v), (std::vector<std::string>{"trackid", "text"}));
             EXPECT_EQ(v.find("trackid")->number, 0);
             EXPECT_EQ(v.find("text")->text, "");
         }},
        {"a text length beyond the sample", Fields().u16(50).text("Hello"),
         [](const Value& v) { EXPECT_EQ(v.find("text")->text, "Hello"); }},
        {"a text ends at its NUL", textSample(std::string("ab\0c", 4)),
         [](const Value& v) { EXPECT_EQ(v.find("text")->text, "ab"); }},
        {"UTF-16 text", textSample(std::string("\xFE\xFF\x00H\x00i", 6)),
         [](const Value& v) { EXPECT_EQ(v.find("text")->text, "Hi"); }},
        {"a 9-byte twrp at the end", textSample("x", box("twrp", {1})),
         [](const Value& v) { EXPECT_EQ(v.find("wrapflag")->number, 1); }},
        {"styl", textSample("bold", box("styl", Fields().u16(2).u16(0).u16(4).u16(1).u8(1).u8(12).u32(0xFF0000FF)
                                                   .u16(4).u16(4).u16(2).u8(2).u8(14).u32(0x00FF00FF))),
         [](const Value& v) {
             const Value& style = *v.find("style");
             ASSERT_EQ(style.elements.size(), 2u);
             EXPECT_EQ(keysOf(style.elements[0]), (std::vector<std::string>{"startchar", "endchar", "fontid",
                                                                            "facestyleflags", "fontsize", "textcolor"}));
             EXPECT_EQ(style.elements[0].find("endchar")->number, 4);
             EXPECT_EQ(style.elements[0].find("facestyleflags")->number, 1);
             EXPECT_EQ(style.elements[0].find("textcolor")->number, 0xFF0000FF);
             EXPECT_EQ(style.elements[1].find("fontsize")->number, 14);
         }},
        {"a styl cut short gives zeros", textSample("x", Fields().u32(30).code("styl").u16(1).u16(7)),
         [](const Value& v) {
             const Value& style = *v.find("style");
             ASSERT_EQ(style.elements.size(), 1u);
             EXPECT_EQ(style.elements[0].find("startchar")->number, 7);
             EXPECT_EQ(style.elements[0].find("textcolor")->number, 0);
         }},
        {"a styl count beyond the sample", textSample("x", Fields().u32(14).code("styl").u16(0xFFFF).u32(0).u32(0).u32(0)),
         [](const Value& v) { EXPECT_EQ(v.find("style")->elements.size(), 1u); }},
        {"two hlit in file order",
         textSample("xy", cat({box("hlit", Fields().u16(0).u16(1)), box("hlit", Fields().u16(1).u16(2))})),
         [](const Value& v) {
             const auto highlights = v.all("highlight");
             ASSERT_EQ(highlights.size(), 2u);
             EXPECT_EQ(highlights[0]->find("endchar")->number, 1);
             EXPECT_EQ(highlights[1]->find("startchar")->number, 1);
             EXPECT_EQ(highlights[1]->find("endchar")->number, 2);
         }},
        {"hclr", textSample("x", box("hclr", Fields().u32(0x12345678))),
         [](const Value& v) { EXPECT_EQ(v.find("highlightcolor")->number, 0x12345678); }},
        {"krok at timescale 1,000", textSample("x", box("krok", Fields().u32(3000).u16(1).u32(4500).u16(0).u16(1))),
         [](const Value& v) {
             const Value& karaoke = *v.find("karaoke");
             EXPECT_EQ(karaoke.find("starttime")->number, 3);
             const Value& highlight = *karaoke.find("highlight");
             ASSERT_EQ(highlight.elements.size(), 1u);
             EXPECT_EQ(highlight.elements[0].find("endtime")->number, 4.5);
             EXPECT_EQ(highlight.elements[0].find("endchar")->number, 1);
         }},
        {"dlay", textSample("x", box("dlay", Fields().u32(250))),
         [](const Value& v) { EXPECT_EQ(v.find("scrolldelay")->number, 0.25); }},
        {"href", textSample("link", box("href", Fields().u16(0).u16(4).u8(8).text("http://x").u8(3).text("alt"))),
         [](const Value& v) {
             const Value& href = *v.find("hypertext");
             EXPECT_EQ(keysOf(href), (std::vector<std::string>{"startchar", "endchar", "url", "alt"}));
             EXPECT_EQ(href.find("url")->text, "http://x");
             EXPECT_EQ(href.find("alt")->text, "alt");
         }},
        {"href cut short", textSample("link", Fields().u32(40).code("href").u16(0).u16(4).u8(30).text("http")),
         [](const Value& v) {
             EXPECT_EQ(v.find("hypertext")->find("url")->text, "http");
             EXPECT_EQ(v.find("hypertext")->find("alt")->text, "");
         }},
        {"tbox", textSample("x", box("tbox", Fields().u16(1).u16(2).u16(3).u16(4))),
         [](const Value& v) {
             EXPECT_EQ(keysOf(*v.find("textbox")), (std::vector<std::string>{"top", "left", "bottom", "right"}));
             EXPECT_EQ(v.find("textbox")->find("right")->number, 4);
         }},
        {"blnk", textSample("x", box("blnk", Fields().u16(2).u16(3))),
         [](const Value& v) { EXPECT_EQ(v.find("blink")->find("endchar")->number, 3); }},
        {"drpo FF FE and 00 03", textSample("x", box("drpo", {0xFF, 0xFE, 0x00, 0x03})),
         [](const Value& v) {
             EXPECT_EQ(v.find("dropshadowoffsetx")->number, -2);
             EXPECT_EQ(v.find("dropshadowoffsety")->number, 3);
         }},
        {"drpt", textSample("x", box("drpt", Fields().u16(0x8000))),
         [](const Value& v) { EXPECT_EQ(v.find("dropshadowalpha")->number, 0x8000); }},
        {"an unknown box is skipped", textSample("x", cat({box("zzzz", {1, 2, 3}), box("twrp", {1})})),
         [](const Value& v) { EXPECT_EQ(keysOf(v), (std::vector<std::string>{"trackid", "text", "wrapflag"})); }},
        {"a size-0 box ends the loop", textSample("x", cat({Fields().u32(0).code("twrp").u8(1), box("hclr", Fields().u32(1))})),
         [](const Value& v) { EXPECT_EQ(keysOf(v), (std::vector<std::string>{"trackid", "text"})); }},
        {"a 64-bit size of 8 ends the loop", textSample("x", cat({Fields().u32(1).code("twrp").u64(8).u8(1), box("twrp", {1})})),
         [](const Value& v) { EXPECT_EQ(keysOf(v), (std::vector<std::string>{"trackid", "text"})); }},
        {"a size below 8 ends the loop", textSample("x", cat({Fields().u32(4).code("twrp").u8(1), box("hclr", Fields().u32(1))})),
         [](const Value& v) { EXPECT_EQ(keysOf(v), (std::vector<std::string>{"trackid", "text"})); }},
        {"a box past the end ends the loop after it", textSample("x", Fields().u32(100).code("tbox").u16(9)),
         [](const Value& v) {
             EXPECT_EQ(keysOf(v), (std::vector<std::string>{"trackid", "text", "textbox"}));
             EXPECT_EQ(v.find("textbox")->find("top")->number, 9);
             EXPECT_EQ(v.find("textbox")->find("left")->number, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool amf3Form : {false, true}) {
            auto m = readBack([&](uint32_t* length) { return p.file->buildOnTextData(0, amf3Form, c.sample.data(), uint32_t(c.sample.size()), length); });
            ASSERT_TRUE(m);
            EXPECT_EQ(m->name, "onTextData");
            EXPECT_EQ(m->amf3Form, amf3Form);
            c.check(m->body);
        }
    }
}

// The XMP packet search.

const Bytes kXmpIdentifier = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                              0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

Bytes uuid(const Bytes& identifier, const Bytes& payload)
{
    return box("uuid", cat({identifier, payload}));
}

std::string packetOf(size_t length)
{
    std::string packet = "<?xpacket begin=\"\"?>";
    packet.resize(length - 2, 'x');
    return packet + "/>";
}

TEST(XMPFileTest, TheSearchAtGrowingPrefixes)
{
    const Bytes movie = moov({aacTrack()});
    const std::string packet = packetOf(100);
    const Bytes xmp = uuid(kXmpIdentifier, Fields().text(packet));
    const Bytes otherUuid = uuid(Bytes(16, 0x11), {1, 2, 3});
    const Bytes mdat = box("mdat", Bytes(40, 0));
    const struct {
        const char* name;
        Bytes file;
        bool found;
        bool done; // at the end, with the total known
    } cases[] = {
        {"before the movie box", cat({ftyp(), xmp, movie, mdat}), true, false},
        {"another identifier is skipped", cat({ftyp(), otherUuid, xmp, movie}), true, false},
        {"right after the movie box", cat({ftyp(), movie, xmp, mdat}), true, false},
        {"after the movie box and other uuid boxes", cat({ftyp(), movie, otherUuid, otherUuid, xmp, mdat}), true, false},
        {"after the media data", cat({ftyp(), movie, mdat, xmp}), false, true},
        {"none", cat({ftyp(), movie, otherUuid}), false, true},
        {"a 64-bit uuid box", cat({ftyp(), box64("uuid", cat({kXmpIdentifier, Fields().text(packet)})), movie}), true, false},
        {"a 64-bit size of 0", cat({ftyp(), Fields().u32(1).code("free").u64(0), xmp}), false, true},
        {"a negative 64-bit size", cat({ftyp(), Fields().u32(1).code("free").u64(uint64_t(1) << 63), xmp}), false, true},
        {"a size below the header", cat({ftyp(), Fields().u32(3).code("free"), xmp}), false, true},
        {"a size-0 box runs to the end", cat({ftyp(), Fields().u32(0).code("mdat"), xmp}), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int64_t total : {int64_t(c.file.size()), int64_t(-1)}) {
            SCOPED_TRACE(total);
            MemIO io;
            io.open();
            auto search = std::make_unique<XMPFile>();
            bool result = false;
            for (size_t length = 0; length <= c.file.size(); length += 7) {
                io.seekTo(0, SeekEnd);
                io.write(c.file.data() + (length ? length - 7 : 0), uint32_t(length ? 7 : 0));
                result = search->parseBoxes(&io, total, -1);
                if (result)
                    break;
            }
            if (!result && !search->isDone()) {
                io.seekTo(0, SeekEnd);
                const size_t written = c.file.size() - c.file.size() % 7;
                io.write(c.file.data() + written, uint32_t(c.file.size() - written));
                result = search->parseBoxes(&io, total, -1);
            }
            EXPECT_EQ(result, c.found);
            EXPECT_EQ(search->isFound(), c.found);
            if (total >= 0) {
                EXPECT_EQ(search->isDone(), c.done);
            }
            if (!c.found)
                continue;
            ASSERT_EQ(search->packetLength(), 100u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(search->packet()), 100), packet);
            EXPECT_EQ(Bytes(search->packet() + 100, search->packet() + 104), Bytes(4, 0));
            // Found, it stays found.
            EXPECT_TRUE(search->parseBoxes(&io, total, 0));
            for (bool amf3Form : {false, true}) {
                auto m = readBack([&](uint32_t* length) { return search->buildOnXMPData(amf3Form, length); });
                ASSERT_TRUE(m);
                EXPECT_EQ(m->name, "onXMPData");
                EXPECT_EQ(keysOf(m->body), (std::vector<std::string>{"data"}));
                EXPECT_EQ(m->body.find("data")->kind, Value::String);
                EXPECT_EQ(m->body.find("data")->text.size(), 100u);
            }
        }
    }
}

TEST(XMPFileTest, PacketSizesAndForms)
{
    const auto searched = [](const Bytes& file, int64_t total) {
        auto search = std::make_unique<XMPFile>();
        MemIO io;
        fill(io, file);
        search->parseBoxes(&io, total, -1);
        return search;
    };
    const std::string large = packetOf(70'000);
    auto longPacket = searched(cat({uuid(kXmpIdentifier, Fields().text(large)), moov({aacTrack()})}), -1);
    ASSERT_TRUE(longPacket->isFound());
    auto m = readBack([&](uint32_t* length) { return longPacket->buildOnXMPData(false, length); });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->body.find("data")->kind, Value::LongString);
    EXPECT_EQ(m->body.find("data")->text, large);

    const Bytes wide = Fields().u8(0xFE).u8(0xFF).u16('<').u16('x').u16('/').u16('>');
    auto utf16 = searched(uuid(kXmpIdentifier, wide), -1);
    ASSERT_TRUE(utf16->isFound());
    m = readBack([&](uint32_t* length) { return utf16->buildOnXMPData(true, length); });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->body.find("data")->text, "<x/>");

    // A uuid box claiming more than the known file holds ends the search.
    Bytes cut = uuid(kXmpIdentifier, Fields().text("<x/>"));
    cut[3] = 0x60;
    auto beyond = searched(cut, int64_t(cut.size()));
    EXPECT_FALSE(beyond->isFound());
    EXPECT_TRUE(beyond->isDone());
    EXPECT_FALSE(beyond->parseBoxes(nullptr, int64_t(cut.size()), -1));
    auto waiting = searched(cut, -1);
    EXPECT_FALSE(waiting->isDone());

    // The packet bound: 67,108,863 bytes kept, one more skipped.
    for (const uint64_t payload : {uint64_t(XMPFile::kMaxPacket), uint64_t(XMPFile::kMaxPacket) + 1}) {
        SCOPED_TRACE(payload);
        Bytes big = Fields().u32(uint32_t(payload + 24)).code("uuid").raw(kXmpIdentifier);
        big.resize(size_t(payload + 24), ' ');
        auto search = searched(cat({big, moov({aacTrack()})}), -1);
        EXPECT_EQ(search->isFound(), payload == uint64_t(XMPFile::kMaxPacket));
    }
}

} // namespace
} // namespace media
