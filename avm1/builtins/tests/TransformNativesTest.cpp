// The Transform family (id 1106) and the geometry values over the clips of a generated
// movie: matrices and colour transforms both ways, construction, bounds in a clip's own
// and another clip's space, the scale-9 setter and the blend-mode names.
#include "avm1/builtins/ColorTransformNatives.h"
#include "avm1/builtins/GeometryValues.h"
#include "avm1/builtins/TransformNatives.h"

#include "avm1/builtins/tests/GeometryClasses.h"

#include "player/display/ActionContext.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/movie/tests/TimelineFixture.h"
#include "player/script2/ColorTransformValues.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kTransform = 1106;
constexpr uint32_t kColorTransform = 1105;

// Clip "a" shows a 100 by 50 twips box at (10, 20) twips; "b" sits at (200, 200).
const char* const kMovie = R"(movie version=10 width=400 height=300 rate=12
shape box id=1
  fill solid #ff0000
  rect 0 0 5 2.5
end
sprite clip
  place box depth=1
end
place clip depth=1 name=a x=0.5 y=1
place clip depth=2 name=b x=10 y=10
frame
)";

// The dispatcher that stands for a family's own for the length of a test.
NativeDispatcher dispatcherOf(uint32_t id)
{
    for (size_t i = 0; i < NativeDispatchTable::kEntryCount; ++i) {
        if (NativeDispatchTable::entry(i).id == id)
            return NativeDispatchTable::dispatcher(i);
    }
    return nullptr;
}

class TransformNativesTest : public test::TimelineFixture {
protected:
    TransformNativesTest()
    {
        installTransformNatives();
        installColorTransformNatives();
        m_replaced = dispatcherOf(test::kRecordingClassId);
        NativeDispatchTable::install(test::kRecordingClassId, &test::recordingConstructor);

        movie = load(swfgen::movieFromDescription(kMovie, {}).build());
        player().version().setRootSwfVersion(10);
        player().security().setCurrentContext(context);
        player().security().setRootSecurityContext(context);
        EXPECT_EQ(movie->buildFrame(0), 0);
        movie->display->player = &player();
        player().m_rootMovie = movie;
        root = rootOf(movie);
        a = childNamed("a");
        b = childNamed("b");
        for (SObject* clip : {root, a, b})
            player().clipObjectOf(clip);
        m_code = new (gc()) ActionContext(player());
        m_code->swfVersion = 10;
        player().pushActionContext(m_code);
        player().version().setCurrentSwfVersion(10);
        calls.defineClasses();
    }
    ~TransformNativesTest() override
    {
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
        NativeDispatchTable::install(test::kRecordingClassId, m_replaced);
        player().security().setCurrentContext(nullptr);
        player().security().setRootSecurityContext(nullptr);
        player().m_rootMovie = nullptr;
    }

    SObject* childNamed(const char* wanted)
    {
        const ScriptAtom key = name(wanted);
        for (SObject* child = root->firstChild.value(); child; child = child->nextSibling.value()) {
            if (child->name == key)
                return child;
        }
        ADD_FAILURE() << wanted;
        return nullptr;
    }
    static ScriptAtom clip(SObject* node)
    {
        ScriptAtom atom;
        atom.setMovieClip(node);
        return atom;
    }
    // The Transform of `node`, made with new.
    ScriptObject* transformOf(SObject* node) { return calls.make(kTransform, {clip(node)}); }
    ScriptAtom run(uint32_t id, uint32_t index, ScriptObject* self, const std::vector<ScriptAtom>& args = {})
    {
        return calls.run(id, index, self, args, false, root);
    }
    // A native call record from the root's timeline, for the routines called directly.
    NativeCallInfo callOn(const ScriptAtom& self, std::vector<ScriptAtom>& args)
    {
        NativeCallInfo call;
        call.m_player = &player();
        call.m_thread = static_cast<ScriptThread*>(root->timeline.value());
        call.m_argc = int32_t(args.size());
        call.m_argv = args.data();
        call.m_this = self;
        return call;
    }

    ScriptPlayer* movie = nullptr;
    SObject* root = nullptr;
    SObject* a = nullptr;
    SObject* b = nullptr;
    ActionContext* m_code = nullptr;
    test::GeometryCalls calls{player()};

private:
    NativeDispatcher m_replaced = nullptr;
};

TEST_F(TransformNativesTest, ATransformIsMadeWithNewForOneClipOnly)
{
    ScriptObject* const transform = transformOf(a);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->type(), kTransformObjectType);

    const struct {
        const char* what;
        std::vector<ScriptAtom> args;
        bool construct;
    } refused[] = {
        {"a path text", {calls.text("a")}, true},
        {"two clips", {clip(a), clip(b)}, true},
        {"no argument", {}, true},
        {"without new", {clip(a)}, false},
    };
    for (const auto& c : refused) {
        ScriptObject* const self = player().newScriptObject();
        EXPECT_TRUE(calls.run(kTransform, 0, self, c.args, c.construct).isUndefined()) << c.what;
        EXPECT_EQ(self->type(), 0) << c.what;
    }
    EXPECT_TRUE(run(kTransform, 101, player().newScriptObject()).isUndefined()) << "a plain object";

    // Once its clip is gone, the Transform does nothing.
    ScriptObject* const orphan = transformOf(b);
    auto* const handle = reinterpret_cast<ScriptObjectHandle*>(orphan->nativeRecord()->m_nativeData);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(run(kTransform, 101, orphan).isUndefined());
    handle->setByPath(false);
    ScriptObjectHandle::forgetObjectOf(handle);
    EXPECT_TRUE(run(kTransform, 101, orphan).isUndefined());
    ScriptObject* const matrix = player().newScriptObject();
    for (const char* member : {"a", "b", "c", "d", "tx", "ty"})
        matrix->setMemberByName(member, calls.number(3), 0);
    run(kTransform, 102, orphan, {test::GeometryCalls::object(matrix)});
    EXPECT_EQ(b->matrix.tx, 200);
}

TEST_F(TransformNativesTest, MatricesCrossInPixelsAndAreKeptInTwips)
{
    ScriptObject* const transform = transformOf(a);
    const ScriptAtom matrix = run(kTransform, 101, transform);
    EXPECT_EQ(calls.member(matrix, "a"), 1);
    EXPECT_EQ(calls.member(matrix, "d"), 1);
    EXPECT_EQ(calls.member(matrix, "tx"), 0.5) << "10 twips";
    EXPECT_EQ(calls.member(matrix, "ty"), 1) << "20 twips";
    render::MATRIX concatenated;
    a->getConcatenatedMatrix(&concatenated);
    EXPECT_EQ(calls.member(run(kTransform, 103, transform), "tx"), concatenated.tx / 20.0) << "the stage's matrix in pixels";

    ScriptObject* const given = player().newScriptObject();
    for (const auto& [member, value] : std::vector<std::pair<const char*, double>>{
             {"a", 2}, {"b", 0}, {"c", 0}, {"d", 0.5}, {"tx", 3.33}, {"ty", -4}})
        given->setMemberByName(member, calls.number(value), 0);
    a->flags &= ~uint32_t(kNodeScriptTransform | kNodeChanged);
    run(kTransform, 102, transform, {test::GeometryCalls::object(given)});
    EXPECT_EQ(a->matrix.tx, 66) << "pixels to twips, cut";
    EXPECT_EQ(a->matrix.ty, -80);
    EXPECT_EQ(render::matrixGetA(a->matrix), 2);
    EXPECT_TRUE(a->flags & kNodeChanged);
    EXPECT_TRUE(a->flags & kNodeScriptTransform) << "SWF 10: under script control";

    // A matrix missing a member changes nothing.
    ScriptObject* const partial = player().newScriptObject();
    partial->setMemberByName("a", calls.number(5), 0);
    run(kTransform, 102, transform, {test::GeometryCalls::object(partial)});
    EXPECT_EQ(render::matrixGetA(a->matrix), 2);
}

TEST_F(TransformNativesTest, ColourTransformsGoThroughTheFixedForm)
{
    ScriptObject* const transform = transformOf(a);
    std::vector<ScriptAtom> values;
    for (double value : {2.0, 1.0, 0.5, 1.0, 300.7, -20.2, 0.0, 0.0})
        values.push_back(calls.number(value));
    ScriptObject* const colour = calls.make(kColorTransform, values);
    ASSERT_NE(colour, nullptr);
    run(kTransform, 106, transform, {test::GeometryCalls::object(colour)});
    const render::ColorTransform& fixed = a->attr().colorTransform;
    EXPECT_EQ(fixed.redMultiplier, 512);
    EXPECT_EQ(fixed.redOffset, 300);
    EXPECT_EQ(fixed.greenOffset, -20) << "cut toward zero";
    EXPECT_EQ(fixed.blueMultiplier, 128);
    EXPECT_EQ(fixed.flags, render::ColorTransform::kHasMultiply | render::ColorTransform::kHasAdd);

    // Back as a new ColorTransform object.
    ColorTransformValues read;
    ASSERT_TRUE(player().readColorTransformObject(run(kTransform, 105, transform), &read));
    EXPECT_EQ(read.redMultiplier, 2);
    EXPECT_EQ(read.redOffset, 300);
    EXPECT_EQ(read.blueMultiplier, 0.5);
    ASSERT_TRUE(player().readColorTransformObject(run(kTransform, 107, transform), &read));
    EXPECT_EQ(read.redOffset, 300) << "concatenated with the root's identity";

    // Only ColorTransform objects are read.
    ScriptObject* const plain = player().newScriptObject();
    plain->setMemberByName("redMultiplier", calls.number(9), 0);
    run(kTransform, 106, transform, {test::GeometryCalls::object(plain)});
    EXPECT_EQ(a->attr().colorTransform.redMultiplier, 512);
}

TEST_F(TransformNativesTest, FixedColourTransformsCutAndKeepSixteenBits)
{
    const struct {
        const char* what;
        ColorTransformValues values;
        int16_t redMultiplier, redOffset;
        uint32_t flags;
    } cases[] = {
        {"the identity", {}, 256, 0, 0},
        {"multiplier 2, offset 300.7", {2, 300.7, 1, 0, 1, 0, 1, 0}, 512, 300, render::ColorTransform::kHasMultiply | render::ColorTransform::kHasAdd},
        {"an offset alone", {1, -0.9, 1, 0, 1, 0, 1, 0}, 256, 0, 0},
        {"beyond 16 bits", {1, 70000, 1, 0, 1, 0, 1, 0}, 256, int16_t(70000 & 0xffff), render::ColorTransform::kHasAdd},
        {"NaN", {std::nan(""), 0, 1, 0, 1, 0, 1, 0}, 0, 0, render::ColorTransform::kHasMultiply},
    };
    for (const auto& c : cases) {
        render::ColorTransform fixed;
        toFixedColorTransform(c.values, &fixed);
        EXPECT_EQ(fixed.redMultiplier, c.redMultiplier) << c.what;
        EXPECT_EQ(fixed.redOffset, c.redOffset) << c.what;
        EXPECT_EQ(fixed.flags, c.flags) << c.what;
    }
}

TEST_F(TransformNativesTest, BoundsInTheClipsOwnSpaceAndInAnothers)
{
    const struct {
        const char* what;
        std::vector<ScriptAtom> args;
        double xMin, xMax, yMin, yMax;
    } cases[] = {
        {"its own space", {}, 0, 5, 0, 2.5},
        {"its own, named", {clip(a)}, 0, 5, 0, 2.5},
        {"b's space", {clip(b)}, -9.5, -4.5, -9, -6.5},
        {"the root's space", {calls.text("_root")}, 0.5, 5.5, 1, 3.5},
    };
    for (const auto& c : cases) {
        std::vector<ScriptAtom> args = c.args;
        NativeCallInfo call = callOn(clip(a), args);
        getBoundsInSpace(&call, 0);
        EXPECT_EQ(calls.member(call.m_result, "xMin"), c.xMin) << c.what;
        EXPECT_EQ(calls.member(call.m_result, "xMax"), c.xMax) << c.what;
        EXPECT_EQ(calls.member(call.m_result, "yMin"), c.yMin) << c.what;
        EXPECT_EQ(calls.member(call.m_result, "yMax"), c.yMax) << c.what;
    }
    EXPECT_EQ(a->matrix.tx, 10) << "the matrix is put back";

    std::vector<ScriptAtom> missing = {calls.text("nowhere")};
    NativeCallInfo call = callOn(clip(a), missing);
    getBoundsInSpace(&call, 1);
    EXPECT_TRUE(call.m_result.isUndefined()) << "a path that names no clip";
}

TEST_F(TransformNativesTest, PixelBoundsAreARectangle)
{
    const ScriptAtom bounds = run(kTransform, 109, transformOf(a));
    EXPECT_FALSE(std::isnan(calls.member(bounds, "width"))) << "a new vello.geom.Rectangle";
    EXPECT_GE(calls.member(bounds, "width"), 0);
}

TEST_F(TransformNativesTest, Scale9GridTakesOneRectangleObject)
{
    ScriptObject* const inside = player().newScriptObject();
    for (const auto& [member, value] : std::vector<std::pair<const char*, double>>{{"x", 1}, {"y", 1.5}, {"width", 3}, {"height", 1}})
        inside->setMemberByName(member, calls.number(value), 0);
    const struct {
        const char* what;
        std::vector<ScriptAtom> args;
        bool fits;
        render::SRECT grid;
    } cases[] = {
        {"a grid inside the content, cut to pixels", {test::GeometryCalls::object(inside)}, true, {20, 80, 20, 40}},
        {"a number", {calls.number(3)}, false, {render::kRectEmpty, render::kRectEmpty, render::kRectEmpty, render::kRectEmpty}},
        {"two arguments", {test::GeometryCalls::object(inside), calls.number(1)}, false,
         {render::kRectEmpty, render::kRectEmpty, render::kRectEmpty, render::kRectEmpty}},
    };
    for (const auto& c : cases) {
        std::vector<ScriptAtom> args = c.args;
        NativeCallInfo call = callOn(clip(a), args);
        a->flags &= ~uint32_t(kNodeChanged);
        setScale9Grid(a, &call);
        EXPECT_EQ(call.m_result.word(), c.fits ? ScriptAtom::kTrue : ScriptAtom::kFalse) << c.what;
        const render::SRECT& grid = a->attr().scale9Grid;
        EXPECT_EQ(grid.xmin, c.grid.xmin) << c.what;
        EXPECT_EQ(grid.xmax, c.grid.xmax) << c.what;
        EXPECT_EQ(grid.ymin, c.grid.ymin) << c.what;
        EXPECT_EQ(grid.ymax, c.grid.ymax) << c.what;
        EXPECT_TRUE(a->flags & kNodeChanged) << c.what;
    }
}

TEST_F(TransformNativesTest, BlendModesByNameAndNumber)
{
    const ScriptAtom undefined;
    const struct {
        const char* what;
        ScriptAtom value;
        bool ok;
        uint8_t mode;
    } cases[] = {
        {"Multiply", calls.text("Multiply"), false, 0},
        {"multiply", calls.text("multiply"), true, 3},
        {"3", calls.number(3), true, 3},
        {"16", calls.number(16), false, 0},
        {"0", calls.number(0), false, 0},
        {"259 is cut to 3", calls.number(259), true, 3},
        {"14.9", calls.number(14.9), true, 14},
        {"opaque", calls.text("opaque"), true, 0},
        {"shader", calls.text("shader"), false, 0},
        {"undefined", undefined, true, 1},
        {"null", ScriptAtom::fromWord(ScriptAtom::kNull), true, 1},
        {"true", ScriptAtom::fromWord(ScriptAtom::kTrue), false, 0},
    };
    for (const auto& c : cases) {
        uint8_t mode = 0;
        EXPECT_EQ(parseBlendMode(player(), c.value, &mode), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(mode, c.mode) << c.what;
        }
    }
    EXPECT_STREQ(blendModeName(0), "opaque");
    EXPECT_STREQ(blendModeName(256 + 14), "hardlight") << "the low byte";
    EXPECT_EQ(blendModeName(15), nullptr);
}

} // namespace
} // namespace vello
