// AMF0: the bytes of every kind of value both ways, object references (dates entered
// like every object, a second write past the 16-bit reach in full), names and strings
// past 16-bit lengths, markers without values of their own, and every prefix of a valid
// stream ending in EOFError.
#include "net/amf/tests/AmfFixture.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"

#include <functional>

namespace ovrik::test {
namespace {

class Amf0Test : public AmfTest {
protected:
    using Make = std::function<Atom()>;
    struct WriteCase {
        const char* name;
        Make value;
        std::string bytes;
        bool readsBack = true;
    };

    // The time-zone field a Date at `time` carries here: minutes west, 0 east.
    std::string zoneField(double time)
    {
        const double offset = date(time)->date().getTimeField(16);
        const uint16_t field = offset > 0 ? uint16_t(uint32_t(offset)) : 0;
        return hexOf({uint8_t(field >> 8), uint8_t(field)});
    }

    std::vector<WriteCase> writeCases()
    {
        auto fn = [this] { return function("f")->atom(); };
        return {
            {"int 1", [] { return i(1); }, "00 3F F0 00 00 00 00 00 00"},
            {"Number 2.5", [this] { return n(2.5); }, "00 40 04 00 00 00 00 00 00"},
            {"String", [this] { return s("hi"); }, "02 00 02 68 69"},
            {"Boolean", [] { return trueAtom; }, "01 01"},
            {"null", [] { return nullObjectAtom; }, "05"},
            {"undefined", [] { return undefinedAtom; }, "06"},
            {"a function", fn, "06", false},
            {"a Namespace", [this] { return reinterpret_cast<Atom>(core.findPublicNamespace()) | kNamespaceType; },
             "0D", false},
            {"plain object {a: 1}", [this] { return object({{"a", i(1)}})->atom(); },
             "03 00 01 61 00 3F F0 00 00 00 00 00 00 00 00 09"},
            {"[1, 2], no strict arrays through a wrapper", [this] { return array({i(1), i(2)})->atom(); },
             "08 00 00 00 02 00 01 30 00 3F F0 00 00 00 00 00 00 00 01 31 00 40 00 00 00 00 00 00 00 00 00 09"},
            {"one object twice", [this] {
                 ScriptObject* o = object({});
                 return array({o->atom(), o->atom()})->atom(); },
             "08 00 00 00 02 00 01 30 03 00 00 09 00 01 31 07 00 01 00 00 09"},
            {"one Date twice", [this] {
                 DateObject* d = date(1.0);
                 return array({d->atom(), d->atom()})->atom(); },
             "08 00 00 00 02 00 01 30 0B 3F F0 00 00 00 00 00 00 " + zoneField(1.0) + " 00 01 31 07 00 01 00 00 09"},
            {"E4X XML is an object", [this] {
                 ScriptObject* xml = nullptr;
                 EXPECT_EQ(asMovie([&] { xml = toplevel->constructObject(toplevel->xmlClass(), "S", str("<a/>")); }),
                           nullptr);
                 return array({xml->atom(), xml->atom()})->atom(); },
             "08 00 00 00 02 00 01 30 03 00 00 09 00 01 31 07 00 01 00 00 09", false},
            {"typed object", [this] {
                 registerAlias("bag", moduleClass("Bag"));
                 ScriptObject* bag = make("Bag");
                 set(bag, "label", s("x"));
                 return bag->atom(); },
             "10 00 03 62 61 67 00 05 6C 61 62 65 6C 02 00 01 78 00 00 09"},
        };
    }
};

TEST_F(Amf0Test, EachValueWritesItsBytesAndReadsBackTheSame)
{
    for (const WriteCase& c : writeCases()) {
        const Atom value = c.value();
        const Bytes bytes = write(value, kAmf0);
        EXPECT_EQ(hexOf(bytes), hexOf(hex(c.bytes.c_str()))) << c.name;
        if (!c.readsBack)
            continue;
        const Atom copy = read(bytes, kAmf0);
        EXPECT_EQ(m_lastReadPosition, bytes.size()) << c.name;
        EXPECT_EQ(canonical(copy), canonical(value)) << c.name;
    }
}

TEST_F(Amf0Test, EveryPrefixOfAValidStreamRaisesEndOfFileAndNothingElse)
{
    for (const WriteCase& c : writeCases()) {
        const Bytes bytes = hex(c.bytes.c_str());
        for (size_t length = 0; length < bytes.size(); ++length) {
            const Bytes prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
            EXPECT_EQ(readError(prefix, kAmf0), errors::kEndOfFileEncountered) << c.name << " cut at " << length;
        }
    }
}

TEST_F(Amf0Test, ReadsDecodeTheirBytes)
{
    struct Case {
        const char* name;
        const char* bytes;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"strict array with a hole", "0A 00 00 00 02 00 3F F0 00 00 00 00 00 00 06", "#0 Array 2 [int 1, undefined, | }"},
        {"a typed object of no registered alias", "10 00 03 7A 7A 7A 00 01 61 00 3F F0 00 00 00 00 00 00 00 00 09",
         "#0 Object  {| a= int 1, }"},
        {"a Date past the time range", "0B 43 41 C3 79 37 E0 80 00 00 00", "#0 Date NaN"},
        {"a long string", "0C 00 00 00 02 68 69", "'hi'"},
        {"an XML document reads as a new document of its text", "0F 00 00 00 04 3C 61 2F 3E", "#0 XMLDocument <a />"},
        {"a MovieClip marker", "04", "undefined"},
        {"a count only sets an ECMA array's length", "08 00 00 00 05 00 00 09", "#0 Array 5 [| }"},
        {"a reference", "0A 00 00 00 02 03 00 00 09 07 00 01", "#0 Array 2 [#1 Object  {| }, ^1, | }"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canonical(read(hex(c.bytes), kAmf0)), c.value) << c.name;

    // The switch to AMF3 is undefined here, and its marker is reported.
    ByteArrayObject* source = byteArray(hex("11 04 01"));
    uint8_t marker = 0;
    Atom value = nullObjectAtom;
    EXPECT_EQ(asMovie([&] {
                  DataInputWrapper wrapper(toplevel, source->byteArray());
                  value = static_cast<ClassicObjectInput&>(wrapper).readAtom(&marker);
              }),
              nullptr);
    EXPECT_EQ(value, undefinedAtom);
    EXPECT_EQ(marker, 17);
    EXPECT_EQ(source->byteArray().position(), 1u);
}

TEST_F(Amf0Test, HostileInputRaisesItsErrors)
{
    struct Case {
        const char* name;
        const char* bytes;
        int32_t error;
    };
    const std::vector<Case> cases = {
        {"a reference to nothing", "07 00 00", errors::kIndexOutOfBounds},
        {"a strict count past the data", "0A FF FF FF FF 06 06", errors::kEndOfFileEncountered},
        {"a long string past the data", "0C 7F FF FF FF 68", errors::kEndOfFileEncountered},
        {"an object without its end", "03 00 01 61 06", errors::kEndOfFileEncountered},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readError(hex(c.bytes), kAmf0), c.error) << c.name;

    const Bytes nested = repeated("0A 00 00 00 01", 100000);
    EXPECT_EQ(readError(nested, kAmf0), errors::kStackOverflow);
}

TEST_F(Amf0Test, LengthsPastSixteenBitsAreNeverCut)
{
    const std::string big(65536, 'x');
    // A string value takes the long form.
    const Bytes longString = write(s(big.c_str()), kAmf0);
    ASSERT_EQ(longString.size(), 5 + big.size());
    EXPECT_EQ(hexOf(Bytes(longString.begin(), longString.begin() + 5)), "0C 00 01 00 00");

    // A name refuses, before a byte of it is written.
    ExceptionRecord* thrown = nullptr;
    const Bytes named = write(object({{big.c_str(), i(1)}})->atom(), kAmf0, &thrown);
    EXPECT_EQ(errorIdOf(thrown), errors::kIndexOutOfBounds);
    EXPECT_EQ(hexOf(named), "03");

    // An alias too: before the marker.
    registerAlias(big.c_str(), moduleClass("Bag"));
    const Bytes aliased = write(make("Bag")->atom(), kAmf0, &thrown);
    EXPECT_EQ(errorIdOf(thrown), errors::kIndexOutOfBounds);
    EXPECT_TRUE(aliased.empty());
}

TEST_F(Amf0Test, ObjectsPastTheReachOfAReferenceAreWrittenAgainAndCountedAsTheReaderCounts)
{
    // The array is object 0, its elements 1 to 65,537: the last one is past 65,535.
    constexpr uint32_t kCount = 65537;
    ArrayObject* list = array({});
    for (uint32_t k = 0; k < kCount; ++k) {
        const Atom o = object({})->atom();
        list->push(&o, 1);
    }
    const Atom last = list->getUintProperty(kCount - 1);
    const Atom first = list->getUintProperty(0);
    list->push(&last, 1);
    list->push(&first, 1);
    const Bytes bytes = write(list->atom(), kAmf0);
    // ... "65537" 03 00 00 09, "65538" 07 00 01, then the end.
    const std::string tail = hexOf(Bytes(bytes.end() - 24, bytes.end()));
    EXPECT_EQ(tail, "00 05 36 35 35 33 37 03 00 00 09 00 05 36 35 35 33 38 07 00 01 00 00 09");

    const Atom copy = read(bytes, kAmf0);
    ArrayObject* copied = toplevel->asArray(copy);
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->getLength(), kCount + 2);
    EXPECT_NE(copied->getUintProperty(kCount), copied->getUintProperty(kCount - 1));
    EXPECT_EQ(copied->getUintProperty(kCount + 1), copied->getUintProperty(0));
}

} // namespace
} // namespace ovrik::test
