// The shader classes as scripts see them (Shader, ShaderData, ShaderInput and the
// enumerations, through the player-global block's compiled members) and shader jobs:
// start's checks, and with a program service of the test's (programs it assembled) the
// queue, the bands of the workers, the results in the targets and the completion events.
#include "testsupport/Eventually.h"
#include "testsupport/PlayerApiTest.h"
#include "testsupport/ShaderAssembler.h"
#include "testsupport/TestModule.h"

#include "api/display/DisplayObject.h"
#include "api/display/ShaderDataObject.h"
#include "api/display/ShaderJobManager.h"
#include "api/display/ShaderJobObject.h"
#include "api/display/ShaderObject.h"
#include "api/display/tests/ShaderValues.h"
#include "api/display/tests/shadervalues_module.h"

#include "player/display/SObject.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Toplevel.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

using render::shadertest::ShaderAssembler;
namespace op = render::shadertest::op;

// Answers every shader data the program it was given; counts the requests.
class TestProgramService : public ShaderProgramService {
public:
    std::shared_ptr<const ShaderProgram> program(ShaderDataObject&, ShaderProgramKind kind, bool) override
    {
        ++requests;
        EXPECT_EQ(kind, expectedKind);
        return answer;
    }
    std::shared_ptr<const ShaderProgram> answer;
    ShaderProgramKind expectedKind = ShaderProgramKind::FilterOrJob;
    int requests = 0;
};

// Two channels per pixel: its centre's x and y.
std::shared_ptr<const ShaderProgram> coordinatesProgram()
{
    ShaderAssembler program(4);
    program.loadX(0, 0).loadY(1, 0).store(0, 0xc).nextBatch();
    auto made = std::make_shared<ShaderProgram>();
    made->code = program.bytes();
    made->outputChannels = 2;
    return made;
}

class ShaderTest : public PlayerApiTest {
protected:
    // Bitmaps get canvases of their own in memory.
    ShaderTest() { player.heapCanvases = true; }
    ~ShaderTest() override
    {
        ShaderDataObject::setProgramService(nullptr);
        if (player.services().m_shaderJobs)
            player.services().m_shaderJobs->shutdown();
        player.services().m_shaderJobs.reset();
    }

    ByteArrayObject* bytes(uint32_t count = 4)
    {
        ScriptObject* made = construct(BuiltinClassId::ByteArray);
        auto* result = dynamic_cast<ByteArrayObject*>(made);
        for (uint32_t i = 0; i < count; ++i)
            result->writeByte(uint8_t(i));
        return result;
    }
    ScriptObject* construct(BuiltinClassId id)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->builtinClass(id), ""); }), nullptr);
        return made;
    }
    using PlayerApiTest::construct;
    DoubleVectorObject* numbers() { return DoubleVectorClass::of(toplevel)->newVector(0); }
    ScriptObject* bitmap(int32_t width, int32_t height)
    {
        return constructWith(pg::cid::BitmapData, "ii", width, height);
    }
    ScriptObject* disposedBitmap()
    {
        ScriptObject* made = bitmap(2, 2);
        EXPECT_EQ(asMovie([&] { toplevel->callPublicMethod(made->atom(), str("dispose"), ""); }), nullptr);
        return made;
    }
    uint32_t pixel(ScriptObject* data, int32_t x, int32_t y)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->callPublicMethod(data->atom(), str("getPixel32"), "ii", x, y); }),
                  nullptr);
        return AvmCore::toUint32(value);
    }

    Atom get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    // The error number of `object.name = value`, 0 when it took.
    int32_t set(ScriptObject* object, const char* name, Atom value)
    {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }));
    }
    std::string text(Atom value)
    {
        if (!isString(value))
            return "?";
        Utf8StringHolder held(atomPtr<String>(value));
        return held.c_str() ? held.c_str() : "(null)";
    }

    ShaderObject* shaderWithData()
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Shader), "o", bytes());
                  }),
                  nullptr);
        return dynamic_cast<ShaderObject*>(made);
    }
    ShaderJobObject* job(ShaderObject* shader, Atom target, int32_t width, int32_t height)
    {
        auto* made = dynamic_cast<ShaderJobObject*>(construct(pg::cid::ShaderJob));
        EXPECT_EQ(set(made, "shader", shader ? shader->atom() : nullObjectAtom), 0);
        EXPECT_EQ(set(made, "target", target), 0);
        EXPECT_EQ(set(made, "width", makeIntAtom(width)), 0);
        EXPECT_EQ(set(made, "height", makeIntAtom(height)), 0);
        return made;
    }
    int32_t start(ShaderJobObject* made, bool wait = false)
    {
        return errorIdOf(asMovie([&] { made->start(wait); }));
    }
    ShaderJobManager* manager() { return static_cast<ShaderJobManager*>(player.services().m_shaderJobs.get()); }
    // Services frames until `calls` holds `count` entries (bounded).
    bool serviceUntil(size_t count)
    {
        return testsupport::eventually([&] {
            manager()->serviceFrame();
            return calls.size() >= count;
        });
    }
    void listen(ShaderJobObject* made, const char* name) { ASSERT_TRUE(add(made, "complete", function(name))); }

    TestProgramService service;
};

// --- The script classes --------------------------------------------------------------

TEST_F(ShaderTest, PrecisionHintsAreFullOrFast)
{
    auto* shader = dynamic_cast<ShaderObject*>(construct(pg::cid::Shader));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->get_data(), nullptr) << "no byte code, no data";
    EXPECT_EQ(text(get(shader, "precisionHint")), "full");
    EXPECT_EQ(set(shader, "precisionHint", stringAtom(str("fast"))), 0);
    EXPECT_EQ(text(get(shader, "precisionHint")), "fast");
    for (Atom refused : {stringAtom(str("FAST")), nullStringAtom, stringAtom(str(""))})
        EXPECT_EQ(set(shader, "precisionHint", refused), 2004);
    EXPECT_EQ(text(get(shader, "precisionHint")), "fast") << "a refused hint keeps the old one";
}

TEST_F(ShaderTest, ByteCodeMakesANewShaderDataEachTime)
{
    ShaderObject* shader = shaderWithData();
    ASSERT_NE(shader, nullptr);
    ShaderDataObject* first = shader->get_data();
    ASSERT_NE(first, nullptr) << "the constructor's bytes become data";
    EXPECT_EQ(set(shader, "byteCode", bytes()->atom()), 0);
    ShaderDataObject* second = shader->get_data();
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(get(shader, "data"), second->atom());
    EXPECT_EQ(set(shader, "byteCode", nullObjectAtom), 2007) << "ShaderData refuses null bytes";
    EXPECT_EQ(shader->get_data(), second);
}

TEST_F(ShaderTest, ShaderDataTakesAnyBytesAndRefusesNull)
{
    ScriptObject* data = nullptr;
    EXPECT_EQ(errorIdOf(asMovie([&] {
                  data = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::ShaderData), "o", bytes(0));
              })),
              0);
    ASSERT_NE(dynamic_cast<ShaderDataObject*>(data), nullptr);
    EXPECT_EQ(data->nextNameIndex(0), 0) << "no inputs or parameters";
    EXPECT_EQ(dynamic_cast<ShaderDataObject*>(data)->getProgram(ShaderProgramKind::FilterOrJob, false), nullptr);

    ExceptionRecord* thrown = asMovie(
        [&] { toplevel->constructObject(toplevel->getPlayerClass(pg::cid::ShaderData), "o", nullptr); });
    EXPECT_EQ(errorIdOf(thrown), 2007);
    const Atom message = toplevel->getPublicProperty(thrown->atom(), str("message"));
    EXPECT_NE(text(message).find("byteCode"), std::string::npos) << text(message);
}

TEST_F(ShaderTest, ShaderInputTakesBitmapsBytesAndNumbersOnly)
{
    auto* input = dynamic_cast<ShaderInputObject*>(construct(pg::cid::ShaderInput));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(get(input, "input"), nullObjectAtom);
    ByteArrayObject* data = bytes();
    EXPECT_EQ(set(input, "input", data->atom()), 0);
    EXPECT_EQ(get(input, "input"), data->atom());
    EXPECT_EQ(set(input, "input", numbers()->atom()), 0);
    EXPECT_EQ(set(input, "input", bitmap(2, 2)->atom()), 0);
    for (Atom refused : {nullObjectAtom, construct(BuiltinClassId::Object)->atom(), makeIntAtom(3)})
        EXPECT_EQ(set(input, "input", refused), 2004);
    EXPECT_EQ(set(input, "width", makeIntAtom(-5)), 0) << "sizes are not checked";
    EXPECT_EQ(get(input, "width"), makeIntAtom(-5));
    EXPECT_EQ(get(input, "channels"), makeIntAtom(0));
}

TEST_F(ShaderTest, TheEnumerationsHoldTheirTexts)
{
    struct Case {
        uint32_t cid;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {pg::cid::ShaderPrecision, "FAST", "fast"},
        {pg::cid::ShaderPrecision, "FULL", "full"},
        {pg::cid::ShaderParameterType, "MATRIX3X3", "matrix3x3"},
        {pg::cid::ShaderParameterType, "BOOL4", "bool4"},
        {pg::cid::ShaderParameterType, "FLOAT", "float"},
    };
    for (const Case& c : cases) {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] {
                      value = toplevel->getPublicProperty(toplevel->getPlayerClass(c.cid)->atom(), str(c.name));
                  }),
                  nullptr);
        EXPECT_EQ(text(value), c.expected) << c.name;
    }
}

// --- Blend shaders ------------------------------------------------------------------

TEST_F(ShaderTest, ABlendShaderBlendsOnlyWithAProgramAndClearingDropsIt)
{
    auto* sprite = dynamic_cast<DisplayObject*>(construct(pg::cid::Sprite));
    ASSERT_TRUE(sprite && sprite->node());
    vello::SObject* const node = sprite->node();
    auto mode = [&] { return text(get(sprite, "blendMode")); };
    ShaderObject* const withoutData = dynamic_cast<ShaderObject*>(construct(pg::cid::Shader));
    EXPECT_EQ(errorIdOf(asMovie([&] { sprite->set_blendShader(nullptr); })), 2007);
    EXPECT_EQ(errorIdOf(asMovie([&] { sprite->set_blendShader(withoutData); })), 2007) << "no data";

    // No program on this platform: the shader is kept, the mode stays.
    ShaderObject* const shader = shaderWithData();
    EXPECT_EQ(asMovie([&] { sprite->set_blendShader(shader); }), nullptr);
    EXPECT_EQ(sprite->m_blendShader, shader);
    EXPECT_EQ(sprite->m_blendProgram, nullptr);
    EXPECT_FALSE(node->attr().blendShader);
    EXPECT_EQ(mode(), "normal");

    // With one, the node blends through its interpreters in "shader" mode.
    service.answer = coordinatesProgram();
    service.expectedKind = ShaderProgramKind::BlendShader;
    ShaderDataObject::setProgramService(&service);
    EXPECT_EQ(asMovie([&] { sprite->set_blendShader(shader); }), nullptr);
    EXPECT_EQ(service.requests, 1);
    EXPECT_EQ(sprite->m_blendProgram, service.answer);
    EXPECT_TRUE(node->attr().blendShader);
    EXPECT_EQ(mode(), "shader");

    sprite->clearBlendShader();
    EXPECT_EQ(sprite->m_blendShader, nullptr);
    EXPECT_EQ(sprite->m_blendProgram, nullptr);
    EXPECT_FALSE(node->attr().blendShader);
}

TEST_F(ShaderTest, ANewJobIsEmpty)
{
    ScriptObject* made = nullptr;
    ASSERT_EQ(asMovie([&] {
                  made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::ShaderJob), "");
              }),
              nullptr);
    auto* fresh = dynamic_cast<ShaderJobObject*>(made);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->get_shader(), nullptr);
    EXPECT_EQ(fresh->get_target(), nullObjectAtom);
    EXPECT_EQ(fresh->get_width(), 0);
    EXPECT_EQ(fresh->get_height(), 0);
    EXPECT_TRUE(std::isnan(fresh->get_progress())) << "0 rows of 0";

    ShaderObject* shader = shaderWithData();
    DoubleVectorObject* target = numbers();
    ASSERT_EQ(asMovie([&] {
                  made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::ShaderJob), "ooii", shader,
                                                   target, 5, 7);
              }),
              nullptr);
    auto* given = dynamic_cast<ShaderJobObject*>(made);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->get_shader(), shader);
    EXPECT_EQ(given->get_target(), target->atom());
    EXPECT_EQ(given->get_width(), 5);
    EXPECT_EQ(given->get_height(), 7);
}

TEST_F(ShaderTest, TheJobConstructorAssignsThroughTheSettersInOrder)
{
    TestModule values(core, toplevel, shadervalues::moduleEntry, "shadervalues");
    shadervalues::JobRecording& recording = shadervalues::g_jobRecording;
    ShaderObject* shader = shaderWithData();
    DoubleVectorObject* target = numbers();
    struct Case {
        const char* name;
        std::vector<Atom> arguments;
        bool refuseShader;
        std::vector<std::string> log;
        int32_t error;
    };
    const Case cases[] = {
        {"no arguments: only the sizes", {}, false, {"width", "height"}, 0},
        {"all four", {shader->atom(), target->atom(), makeIntAtom(5), makeIntAtom(7)}, false,
         {"shader", "target", "width", "height"}, 0},
        {"a shader setter that raises stops the rest", {shader->atom(), target->atom(), makeIntAtom(5)}, true,
         {"shader"}, 2004},
    };
    for (const Case& c : cases) {
        recording = {c.arguments, {}, c.refuseShader};
        ScriptObject* made = nullptr;
        EXPECT_EQ(errorIdOf(asMovie([&] { made = values.make("RecordingJob"); })), c.error) << c.name;
        EXPECT_EQ(recording.log, c.log) << c.name;
        if (auto* job = dynamic_cast<ShaderJobObject*>(made); job && c.arguments.size() == 4) {
            EXPECT_EQ(job->get_width(), 5);
            EXPECT_EQ(job->get_height(), 7);
        }
    }
    recording = {};
}

// --- start's checks ------------------------------------------------------------------

TEST_F(ShaderTest, StartRefusesWhatCannotRunAndLeavesTheJobStartable)
{
    ShaderObject* shader = shaderWithData();
    auto* noData = dynamic_cast<ShaderObject*>(construct(pg::cid::Shader));
    struct Case {
        const char* name;
        ShaderObject* shader;
        Atom target;
        int32_t width;
        int32_t height;
        int32_t error;
    };
    const Case cases[] = {
        {"no shader", nullptr, numbers()->atom(), 4, 4, 2007},
        {"a shader without data", noData, numbers()->atom(), 4, 4, 2171},
        {"no target", shader, nullObjectAtom, 4, 4, 2007},
        {"a target of another type", shader, construct(BuiltinClassId::Object)->atom(), 4, 4, 2004},
        {"a number target of width 0", shader, numbers()->atom(), 0, 4, 2004},
        {"a byte target of height 0", shader, bytes()->atom(), 4, 0, 2004},
        {"a byte target of negative width", shader, bytes()->atom(), -1, 4, 2004},
        {"a bitmap without pixels", shader, disposedBitmap()->atom(), 4, 4, 2004},
        {"no program for a number target", shader, numbers()->atom(), 4, 4, 2004},
        {"no program for a bitmap target", shader, bitmap(3, 2)->atom(), 0, 0, 2004},
    };
    for (const Case& c : cases) {
        ShaderJobObject* made = job(c.shader, c.target, c.width, c.height);
        EXPECT_EQ(start(made), c.error) << c.name;
        EXPECT_EQ(start(made), c.error) << c.name << ": started again, the job is still startable";
        EXPECT_EQ(made->get_target(), c.target) << c.name;
    }
    EXPECT_EQ(manager(), nullptr) << "no job was queued";
}

// --- Jobs that run -------------------------------------------------------------------

TEST_F(ShaderTest, JobsFinishInQueueOrderWithTheirResults)
{
    service.answer = coordinatesProgram();
    ShaderDataObject::setProgramService(&service);
    ShaderObject* shader = shaderWithData();
    DoubleVectorObject* first = numbers();
    ByteArrayObject* second = bytes(0);
    second->byteArray().setEndian(Endian::Little);
    ShaderJobObject* a = job(shader, first->atom(), 6, 3);
    ShaderJobObject* b = job(shader, second->atom(), 3, 2);
    listen(a, "a");
    listen(b, "b");
    ASSERT_EQ(start(a), 0);
    ASSERT_EQ(start(b), 0);
    EXPECT_EQ(start(a), 2172) << "a started job cannot start again";
    EXPECT_EQ(a->get_target(), nullObjectAtom) << "start lets go of the property";
    // A running job keeps the size it started with.
    EXPECT_EQ(set(a, "height", makeIntAtom(100000)), 0);
    EXPECT_EQ(set(a, "width", makeIntAtom(1)), 0);
    ASSERT_TRUE(serviceUntil(2));
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a->get_progress(), 1.0);
    EXPECT_EQ(b->get_progress(), 1.0);

    // Six pixels a row: a four-pixel pass and a two-pixel one; every centre is there.
    ASSERT_EQ(first->get_length(), 6u * 3u * 2u);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 6; ++x) {
            EXPECT_EQ(first->data()[(y * 6 + x) * 2], x + 0.5) << x << "," << y;
            EXPECT_EQ(first->data()[(y * 6 + x) * 2 + 1], y + 0.5) << x << "," << y;
        }
    }
    ByteArray& written = second->byteArray();
    ASSERT_EQ(written.length(), 3u * 2u * 2u * 4u);
    float values[12];
    std::memcpy(values, written.buffer(), sizeof(values));
    EXPECT_EQ(values[10], 2.5f) << "x of the last pixel";
    EXPECT_EQ(values[11], 1.5f) << "y of the last pixel";
    EXPECT_EQ(written.position(), written.length());
    EXPECT_EQ(service.requests, 2);
}

TEST_F(ShaderTest, ABitmapTargetTakesTheBitmapsSizeAndItsPixels)
{
    // Opaque orange, stored clamped to alpha.
    ShaderAssembler code(4);
    code.constantFloat(0, 1.0f).constantFloat(1, 0.5f).constantFloat(2, 0.0f).constantFloat(3, 1.0f);
    code.store(0, render::shadertest::kRgba).nextBatch();
    auto program = std::make_shared<ShaderProgram>();
    program->code = code.bytes();
    service.answer = program;
    ShaderDataObject::setProgramService(&service);
    ScriptObject* target = bitmap(5, 3);
    ShaderJobObject* made = job(shaderWithData(), target->atom(), 1, 1);
    listen(made, "done");
    ASSERT_EQ(start(made), 0);
    EXPECT_EQ(made->get_width(), 5) << "the bitmap's size replaces the job's";
    EXPECT_EQ(made->get_height(), 3);
    ASSERT_TRUE(serviceUntil(1));
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(pixel(target, x, y), 0xffff7f00u) << x << "," << y;
    }
}

TEST_F(ShaderTest, ACancelledJobDispatchesNothingAndAWaitedJobNoEvent)
{
    service.answer = coordinatesProgram();
    ShaderDataObject::setProgramService(&service);
    ShaderObject* shader = shaderWithData();
    DoubleVectorObject* dropped = numbers();
    DoubleVectorObject* waited = numbers();
    ShaderJobObject* cancelled = job(shader, dropped->atom(), 4, 64);
    ShaderJobObject* synchronous = job(shader, waited->atom(), 2, 2);
    listen(cancelled, "cancelled");
    listen(synchronous, "synchronous");
    ASSERT_EQ(start(cancelled), 0);
    EXPECT_EQ(asMovie([&] { cancelled->cancel(); }), nullptr);
    ASSERT_EQ(start(synchronous, true), 0);
    EXPECT_EQ(waited->get_length(), 8u) << "the result is there when start returns";
    EXPECT_EQ(waited->data()[6], 1.5);
    EXPECT_EQ(dropped->get_length(), 0u) << "a cancelled job writes nothing";
    EXPECT_EQ(manager()->head(), nullptr) << "both were finished";
    manager()->serviceFrame();
    EXPECT_TRUE(calls.empty()) << "neither dispatched";
}

TEST_F(ShaderTest, ShutdownWithQueuedJobsJoinsTheWorkers)
{
    service.answer = coordinatesProgram();
    ShaderDataObject::setProgramService(&service);
    ShaderObject* shader = shaderWithData();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(start(job(shader, numbers()->atom(), 256, 256)), 0);
    ASSERT_NE(manager(), nullptr);
    EXPECT_NE(manager()->head(), nullptr);
    manager()->shutdown();
    EXPECT_EQ(manager()->head(), nullptr);
    manager()->serviceFrame();
    EXPECT_TRUE(calls.empty());
}

} // namespace
} // namespace ovrik::test
