// Round trips of seeded value graphs: aliased sealed and dynamic classes, dense and
// associative arrays, repeated and non-ASCII strings, ints at the 29-bit edges, NaN and
// -0, Dates, ByteArrays, vectors, dictionaries, shared references and cycles (AMF0 only
// what it carries). Each graph reads back equal to itself in the canonical form, with
// its sharing, and the copy writes the same bytes again where no object has two dynamic
// properties or more (those go in the order of the object's table, which a copy built by
// other insertions may order otherwise).
#include "net/amf/tests/AmfFixture.h"

#include <random>

namespace ovrik::test {
namespace {

class AmfRoundTripTest : public AmfTest {
protected:
    AmfRoundTripTest()
    {
        registerAlias("record", moduleClass("Record"));
        registerAlias("bag", moduleClass("Bag"));
    }

    // A graph of at most 60 objects from `seed`; `amf3` allows the values only AMF3
    // carries.
    Atom graph(uint32_t seed, bool amf3)
    {
        m_random.seed(seed);
        m_amf3 = amf3;
        m_made.clear();
        m_budget = 60;
        return value(0);
    }
    // The most dynamic properties (and dictionary entries) an object gets. Two or more
    // go in the order of the object's table, which a copy built by other insertions may
    // order otherwise: only graphs of one at most must write the same bytes again.
    void setDynamicLimit(uint32_t limit) { m_dynamicLimit = limit; }

private:
    uint32_t pick(uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(m_random); }

    Atom leaf()
    {
        static const int32_t ints[] = {0, 1, -1, 127, 128, 16383, 16384, 2097151, 2097152, kAtomMaxInt, kAtomMinInt};
        static const double numbers[] = {2.5, -0.0, 1e300, 268435456.0, -268435457.0, 0.1};
        static const char* strings[] = {"", "name", "name", "h\xC3\xA9llo", "\xE6\x97\xA5\xE6\x9C\xAC", "a b"};
        switch (pick(7)) {
        case 0:
            return i(ints[pick(std::size(ints))]);
        case 1:
            return n(numbers[pick(std::size(numbers))]);
        case 2:
            return n(AvmCore::kNaN);
        case 3:
            return s(strings[pick(std::size(strings))]);
        case 4:
            return pick(2) ? trueAtom : falseAtom;
        case 5:
            return pick(2) ? nullObjectAtom : undefinedAtom;
        default:
            return s(strings[pick(std::size(strings))]);
        }
    }

    Atom value(int depth)
    {
        if (m_budget == 0 || depth > 5 || pick(3) == 0)
            return leaf();
        --m_budget;
        // A value met before: a shared reference, or a cycle when it is an ancestor.
        if (!m_made.empty() && pick(5) == 0)
            return m_made[pick(uint32_t(m_made.size()))];
        const uint32_t kinds = m_amf3 ? 9 : 5;
        ScriptObject* made = nullptr;
        switch (pick(kinds)) {
        case 0: {
            made = object({});
            remember(made);
            const uint32_t count = pick(m_dynamicLimit + 1);
            for (uint32_t k = 0; k < count; ++k)
                set(made, ("p" + std::to_string(pick(6))).c_str(), value(depth + 1));
            break;
        }
        case 1: {
            ArrayObject* a = array({});
            made = a;
            remember(made);
            const uint32_t count = pick(4);
            for (uint32_t k = 0; k < count; ++k) {
                const Atom element = value(depth + 1);
                a->push(&element, 1);
            }
            if (pick(2))
                set(a, "key", value(depth + 1));
            break;
        }
        case 2: {
            made = make("Record");
            remember(made);
            set(made, "id", i(int32_t(pick(1000)) - 500));
            set(made, "score", n(pick(2) ? 0.5 * pick(100) : AvmCore::kNaN));
            set(made, "name", pick(4) ? s(pick(2) ? "ann" : "b\xC3\xB6" "b") : nullObjectAtom);
            set(made, "flag", pick(2) ? trueAtom : falseAtom);
            break;
        }
        case 3: {
            made = make("Bag");
            remember(made);
            set(made, "label", value(depth + 1));
            if (pick(2) && m_dynamicLimit > 0)
                set(made, "extra", value(depth + 1));
            break;
        }
        case 4:
            made = date(pick(2) ? 1.5e12 + pick(1000) : -86400000.0 * pick(10));
            remember(made);
            break;
        case 5: {
            Bytes bytes(pick(8));
            for (uint8_t& b : bytes)
                b = uint8_t(pick(256));
            made = byteArray(bytes);
            remember(made);
            break;
        }
        case 6: {
            IntVectorObject* v = IntVectorClass::of(toplevel)->newVector(pick(4));
            for (uint32_t k = 0; k < v->length(); ++k)
                v->data()[k] = int32_t(pick(0xFFFF)) * (pick(2) ? 65536 : -1);
            v->set_fixed(pick(2) != 0);
            made = v;
            remember(made);
            break;
        }
        case 7: {
            ObjectVectorObject* v = VectorClass::of(toplevel)->newVector(moduleClass("Record"), 0);
            made = v;
            remember(made);
            const uint32_t count = pick(3);
            for (uint32_t k = 0; k < count; ++k) {
                ScriptObject* record = make("Record");
                set(record, "id", i(int32_t(k)));
                const Atom element = record->atom();
                v->push(&element, 1);
            }
            break;
        }
        default: {
            made = dictionary(false);
            remember(made);
            const uint32_t count = pick(m_dynamicLimit + 1);
            for (uint32_t k = 0; k < count; ++k)
                set(made, ("k" + std::to_string(k)).c_str(), value(depth + 1));
            break;
        }
        }
        return made->atom();
    }

    // Every object made is reachable from the graph's root, which its caller holds.
    void remember(ScriptObject* object) { m_made.push_back(object->atom()); }

    std::mt19937 m_random;
    bool m_amf3 = true;
    uint32_t m_budget = 0;
    std::vector<Atom> m_made;
    uint32_t m_dynamicLimit = 3;
};

TEST_F(AmfRoundTripTest, SeededGraphsReadBackEqualAndWriteTheSameBytesAgain)
{
    for (uint32_t encoding : {kAmf3, kAmf0}) {
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            const bool oneDynamicEach = seed % 2 == 0;
            setDynamicLimit(oneDynamicEach ? 1 : 3);
            const Atom original = graph(seed, encoding == kAmf3);
            const Bytes bytes = write(original, encoding);
            const Atom copy = read(bytes, encoding);
            EXPECT_EQ(canonical(copy), canonical(original)) << "encoding " << encoding << " seed " << seed;
            if (oneDynamicEach) {
                EXPECT_EQ(hexOf(write(copy, encoding)), hexOf(bytes)) << "encoding " << encoding << " seed " << seed;
            }
        }
    }
}

// A legacy XML document travels as its text (marker 15 in AMF0, 7 in AMF3) and reads
// back as a new document of that text; the second occurrence is a reference.
TEST_F(AmfRoundTripTest, XmlDocumentsTravelAsTheirTextAndReadBackAsDocuments)
{
    const char* source = "<?xml version=\"1.0\"?><!DOCTYPE r><r a=\"&amp;\">t<e/></r>";
    ScriptObject* document = nullptr;
    EXPECT_EQ(asMovie([&] {
                  document = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::XMLDocument), "S", str(source));
              }),
              nullptr);
    ASSERT_NE(document, nullptr);
    ArrayObject* pair = ArrayClass::of(toplevel)->newArray();
    pair->setUintProperty(0, document->atom());
    pair->setUintProperty(1, document->atom());
    const std::string expected = "<?xml version=\"1.0\"?><!DOCTYPE r><r a=\"&amp;\">t<e /></r>";
    for (uint32_t encoding : {kAmf3, kAmf0}) {
        const Bytes bytes = write(pair->atom(), encoding);
        const Atom copy = read(bytes, encoding);
        EXPECT_EQ(canonical(copy), "#0 Array 2 [#1 XMLDocument " + expected + ", ^1, | }") << "encoding " << encoding;
    }
}

} // namespace
} // namespace ovrik::test
