// AMF3 writeObject and readObject of one graph, as a ByteArray's serialised objects go:
// a thousand records of an aliased sealed class (int, Number, a String of ten that
// repeat, Boolean), a hundred dynamic objects, a 4 KB ByteArray and a Vector.<int> of
// 256. The baselines are the same graph as plain C++ structs through the benchmark's own
// JSON writer and reader (std::to_chars, std::from_chars); a memcpy of the AMF bytes
// stands beside them. The targets: writing at most 5 times the JSON writer, reading at
// most 8 times the JSON reader.
#include "bench/net-amf/amfbench_module.h"
#include "net/amf/DataStreamWrappers.h"
#include "testsupport/PlayerApiTest.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/AotModule.h"
#include "vm/abc/Domain.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/Multiname.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ovrik;

constexpr int kRecords = 1000;
constexpr int kDynamics = 100;
constexpr int kBytes = 4096;
constexpr int kInts = 256;
const char* const kNames[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
                              "juliet"};
const char* const kLabels[] = {"red", "green", "blue", "cyan", "magenta"};

// --- The plain structs and their JSON ---

struct Record {
    int32_t id = 0;
    double score = 0;
    std::string name;
    bool flag = false;
};
struct Dynamic {
    int32_t x = 0;
    std::string label;
    double weight = 0;
};
struct Graph {
    std::vector<Record> records;
    std::vector<Dynamic> dynamics;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> ints;
};

class JsonWriter {
public:
    std::string& text() { return m_text; }
    void clear() { m_text.clear(); }
    void raw(std::string_view s) { m_text.append(s); }
    void key(std::string_view name)
    {
        m_text.push_back('"');
        m_text.append(name);
        m_text.append("\":");
    }
    void string(std::string_view s)
    {
        m_text.push_back('"');
        for (char c : s) {
            if (c == '"' || c == '\\')
                m_text.push_back('\\');
            m_text.push_back(c);
        }
        m_text.push_back('"');
    }
    template <class Number>
    void number(Number value)
    {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_text.append(buffer, result.ptr);
    }

private:
    std::string m_text;
};

void writeJson(const Graph& graph, JsonWriter& out)
{
    out.raw("{");
    out.key("records");
    out.raw("[");
    for (size_t k = 0; k < graph.records.size(); ++k) {
        const Record& r = graph.records[k];
        out.raw(k ? ",{" : "{");
        out.key("id");
        out.number(r.id);
        out.raw(",");
        out.key("score");
        out.number(r.score);
        out.raw(",");
        out.key("name");
        out.string(r.name);
        out.raw(",");
        out.key("flag");
        out.raw(r.flag ? "true}" : "false}");
    }
    out.raw("],");
    out.key("dynamics");
    out.raw("[");
    for (size_t k = 0; k < graph.dynamics.size(); ++k) {
        const Dynamic& d = graph.dynamics[k];
        out.raw(k ? ",{" : "{");
        out.key("x");
        out.number(d.x);
        out.raw(",");
        out.key("label");
        out.string(d.label);
        out.raw(",");
        out.key("weight");
        out.number(d.weight);
        out.raw("}");
    }
    out.raw("],");
    out.key("bytes");
    out.raw("[");
    for (size_t k = 0; k < graph.bytes.size(); ++k) {
        if (k)
            out.raw(",");
        out.number(int(graph.bytes[k]));
    }
    out.raw("],");
    out.key("ints");
    out.raw("[");
    for (size_t k = 0; k < graph.ints.size(); ++k) {
        if (k)
            out.raw(",");
        out.number(graph.ints[k]);
    }
    out.raw("]}");
}

// A reader of exactly the writer's JSON (whitespace aside), keys matched by name.
class JsonReader {
public:
    explicit JsonReader(std::string_view text)
        : m_p(text.data())
        , m_end(text.data() + text.size())
    {
    }
    void expect(char c)
    {
        skip();
        if (m_p < m_end && *m_p == c)
            ++m_p;
    }
    bool next(char c)
    {
        skip();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    std::string_view key()
    {
        const std::string_view name = stringView();
        expect(':');
        return name;
    }
    std::string string()
    {
        skip();
        std::string out;
        ++m_p;
        while (m_p < m_end && *m_p != '"') {
            if (*m_p == '\\')
                ++m_p;
            out.push_back(*m_p++);
        }
        ++m_p;
        return out;
    }
    template <class Number>
    Number number()
    {
        skip();
        Number value{};
        m_p = std::from_chars(m_p, m_end, value).ptr;
        return value;
    }
    bool boolean()
    {
        skip();
        const bool value = *m_p == 't';
        m_p += value ? 4 : 5;
        return value;
    }

private:
    void skip()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n'))
            ++m_p;
    }
    std::string_view stringView()
    {
        skip();
        const char* start = ++m_p;
        while (m_p < m_end && *m_p != '"')
            ++m_p;
        return std::string_view(start, size_t(m_p++ - start));
    }

    const char* m_p;
    const char* m_end;
};

// Each element of an array: `each` reads one.
template <class Each>
void readArray(JsonReader& in, Each&& each)
{
    in.expect('[');
    if (in.next(']'))
        return;
    do
        each();
    while (in.next(','));
    in.expect(']');
}

Graph readJson(std::string_view text)
{
    Graph graph;
    JsonReader in(text);
    in.expect('{');
    do {
        const std::string_view name = in.key();
        if (name == "records") {
            readArray(in, [&] {
                Record& r = graph.records.emplace_back();
                in.expect('{');
                do {
                    const std::string_view field = in.key();
                    if (field == "id")
                        r.id = in.number<int32_t>();
                    else if (field == "score")
                        r.score = in.number<double>();
                    else if (field == "name")
                        r.name = in.string();
                    else
                        r.flag = in.boolean();
                } while (in.next(','));
                in.expect('}');
            });
        } else if (name == "dynamics") {
            readArray(in, [&] {
                Dynamic& d = graph.dynamics.emplace_back();
                in.expect('{');
                do {
                    const std::string_view field = in.key();
                    if (field == "x")
                        d.x = in.number<int32_t>();
                    else if (field == "label")
                        d.label = in.string();
                    else
                        d.weight = in.number<double>();
                } while (in.next(','));
                in.expect('}');
            });
        } else if (name == "bytes") {
            readArray(in, [&] { graph.bytes.push_back(uint8_t(in.number<int>())); });
        } else {
            readArray(in, [&] { graph.ints.push_back(in.number<int32_t>()); });
        }
    } while (in.next(','));
    in.expect('}');
    return graph;
}

Graph plainGraph()
{
    Graph graph;
    for (int k = 0; k < kRecords; ++k)
        graph.records.push_back({k, k * 0.5, kNames[k % 10], k % 2 == 0});
    for (int k = 0; k < kDynamics; ++k)
        graph.dynamics.push_back({k, kLabels[k % 5], k * 1.25});
    for (int k = 0; k < kBytes; ++k)
        graph.bytes.push_back(uint8_t(k * 7));
    for (int k = 0; k < kInts; ++k)
        graph.ints.push_back(k * 1000 - 77);
    return graph;
}

// --- The script graph ---

struct Machine : test::PlayerApiTest {
    void TestBody() override {}
    using PlayerApiTest::asMovie;
    using PlayerApiTest::toplevel;

    Machine()
    {
        installAmfObjectCodec();
        ClassClosure* record = recordClass();
        EXPECT_EQ(asMovie([&] { toplevel->registerClassAlias(str("record"), record); }), nullptr);
        held.graph = graph(record);
        held.bytes = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
        EXPECT_EQ(asMovie([&] { writeAmf3Value(toplevel, held.bytes->byteArray(), held.graph->atom()); }), nullptr);
    }
    ~Machine() override { releaseLazyValues(amfbench::moduleEntry.info); }

    ClassClosure* recordClass()
    {
        std::vector<uint8_t> stub(4 + kAotDigestSize, 0);
        std::copy(amfbench::moduleEntry.digest, amfbench::moduleEntry.digest + kAotDigestSize, stub.begin() + 4);
        DomainEnv* env = DomainEnv::create(&core, Domain::create(&core, core.playerGlobalPool()->domain()),
                                           toplevel->playerGlobalEnv()->domainEnv());
        AbcBuffer* buffer = new (gc()) AbcBuffer(stub.data(), stub.size());
        PoolObject* pool =
            parseAbcBlock(core.readContext(), buffer, nullptr, env->domain(), nullptr, core.currentApiMask());
        held.script = core.preparePool(pool, new (gc()) CodeContext(env, nullptr), toplevel);
        Namespace* package = core.internNamespace(
            core.newNamespace(core.internStringLatin1("amfbench"), NamespaceKind::Public, core.currentApiMask()));
        const Multiname name(package, core.internStringLatin1("Record"));
        Atom cls = undefinedAtom;
        EXPECT_EQ(asMovie([&] {
                      ScriptObject* global = aotFindDefinition(held.script, &name);
                      cls = toplevel->getProperty(global->atom(), &name, global->vtable());
                  }),
                  nullptr);
        return atomPtr<ClassClosure>(cls);
    }

    ScriptObject* graph(ClassClosure* recordClass)
    {
        ScriptObject* root = nullptr;
        EXPECT_EQ(asMovie([&] {
                      auto set = [&](ScriptObject* o, const char* name, Atom value) {
                          toplevel->setPublicProperty(o, str(name), value);
                      };
                      ArrayClass* arrays = ArrayClass::of(toplevel);
                      ArrayObject* records = arrays->newArray(kRecords);
                      for (int k = 0; k < kRecords; ++k) {
                          ScriptObject* r = toplevel->constructObject(recordClass, "");
                          set(r, "id", makeIntAtom(k));
                          set(r, "score", core.doubleToAtom(k * 0.5));
                          set(r, "name", stringAtom(str(kNames[k % 10])));
                          set(r, "flag", booleanAtom(k % 2 == 0));
                          const Atom atom = r->atom();
                          records->push(&atom, 1);
                      }
                      ArrayObject* dynamics = arrays->newArray(kDynamics);
                      for (int k = 0; k < kDynamics; ++k) {
                          ScriptObject* d = toplevel->constructObject(toplevel->objectClass(), "");
                          set(d, "x", makeIntAtom(k));
                          set(d, "label", stringAtom(str(kLabels[k % 5])));
                          set(d, "weight", core.doubleToAtom(k * 1.25));
                          const Atom atom = d->atom();
                          dynamics->push(&atom, 1);
                      }
                      ByteArrayObject* bytes =
                          static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
                      for (int k = 0; k < kBytes; ++k)
                          bytes->byteArray().writeByte(k * 7);
                      IntVectorObject* ints = IntVectorClass::of(toplevel)->newVector(kInts);
                      for (int k = 0; k < kInts; ++k)
                          ints->data()[k] = k * 1000 - 77;
                      root = toplevel->constructObject(toplevel->objectClass(), "");
                      set(root, "records", records->atom());
                      set(root, "dynamics", dynamics->atom());
                      set(root, "bytes", bytes->atom());
                      set(root, "ints", ints->atom());
                  }),
                  nullptr);
        return root;
    }

    struct Held {
        ScriptEnv* script = nullptr;
        ScriptObject* graph = nullptr;
        ByteArrayObject* bytes = nullptr;
    } held;
    Gelmo::GCRoot heldRoot{gc(), &held, sizeof held};
};

Machine& machine()
{
    static Machine* made = new Machine();
    return *made;
}

void BM_Amf3WriteGraph(benchmark::State& state)
{
    Machine& m = machine();
    ByteArrayObject* target = static_cast<ByteArrayClass*>(m.toplevel->byteArrayClass())->constructByteArray();
    tarmo::bench::loop(state, [&] {
        target->byteArray().setLength(0);
        target->byteArray().setPosition(0);
        m.asMovie([&] { writeAmf3Value(m.toplevel, target->byteArray(), m.held.graph->atom()); });
    });
    state.counters["bytes"] = double(target->byteArray().length());
}

void BM_Amf3ReadGraph(benchmark::State& state)
{
    Machine& m = machine();
    ByteArray& bytes = m.held.bytes->byteArray();
    tarmo::bench::loop(state, [&] {
        bytes.setPosition(0);
        m.asMovie([&] { benchmark::DoNotOptimize(readAmf3Value(m.toplevel, bytes)); });
    });
}

void BM_MemcpyAmfBytes(benchmark::State& state)
{
    const ByteArray& bytes = machine().held.bytes->byteArray();
    std::vector<uint8_t> copy(bytes.length());
    tarmo::bench::loop(state, [&] {
        std::memcpy(copy.data(), bytes.buffer(), bytes.length());
        benchmark::ClobberMemory();
    });
}

void BM_JsonWriteGraph(benchmark::State& state)
{
    const Graph graph = plainGraph();
    JsonWriter out;
    tarmo::bench::loop(state, [&] {
        out.clear();
        writeJson(graph, out);
        benchmark::DoNotOptimize(out.text().data());
    });
    state.counters["bytes"] = double(out.text().size());
}

void BM_JsonReadGraph(benchmark::State& state)
{
    JsonWriter out;
    writeJson(plainGraph(), out);
    const std::string text = out.text();
    tarmo::bench::loop(state, [&] { benchmark::DoNotOptimize(readJson(text)); });
}

BENCHMARK(BM_Amf3WriteGraph);
BENCHMARK(BM_Amf3ReadGraph);
BENCHMARK(BM_MemcpyAmfBytes);
BENCHMARK(BM_JsonWriteGraph);
BENCHMARK(BM_JsonReadGraph);

} // namespace
