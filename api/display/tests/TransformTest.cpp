// A display object's Transform over its node, on a stage of the player's: the matrix in
// whole twips with NaN as 0, the colour transform in 1/256 and 16 bits, the
// concatenations and pixel bounds of a child under a scaled and moved parent, the null
// checks by SWF version, and DisplayObject.transform, which makes a new Transform on each
// read and copies another object's on write.
#include "api/display/tests/GeometryValues.h"

#include "api/display/ContainerObject.h"
#include "api/display/DisplayObject.h"
#include "api/display/GeometryObject.h"
#include "api/display/Matrix3DObject.h"
#include "api/display/PerspectiveProjectionObject.h"
#include "api/display/StageObject.h"
#include "api/display/TransformObject.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/movie/CharacterLife.h"

#include "memory/GCRoot.h"
#include "memory/SystemAlloc.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kTwips = 20;
// The stage's transform at scale level 1: twips to pixels, in 16.16.
constexpr int32_t kStageScale = 0x10000 / 20;

class TransformTest : public GeometryValuesTest {
protected:
    TransformTest()
    {
        movie->securityContext = &context;
        player.m_rootMovie = movie;
        list->player = &player;
        list->rootScriptPlayer = movie;
        render::matrixSetScaleFixed(kStageScale, kStageScale, &list->baseTransform.matrix);
        EXPECT_EQ(asMovie([&] {
                      stage = dynamic_cast<StageObject*>(core.makeStageForWindow(toplevel, movieContext, list));
                  }),
                  nullptr);
        oldCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, &oldContext);
    }
    ~TransformTest() override
    {
        if (stage)
            stage->setDisplayList(nullptr);
        player.m_rootMovie = nullptr;
        delete list;
        for (vello::SCharacter* record : characters)
            Gelmo::systemFree(record);
    }

    vello::SObject* newNode(vello::SObject* parent = nullptr)
    {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(nullptr);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFloat);
        if (parent) {
            node->parent = parent;
            node->nextSibling = parent->firstChild.value();
            parent->firstChild = node;
        }
        return node;
    }
    // A shape node below `parent` whose drawing covers `bounds` (twips).
    void shapeBelow(vello::SObject* parent, const render::SRECT& bounds)
    {
        vello::SObject* node = newNode(parent);
        vello::SCharacter* record = vello::allocCharacter(1, movie);
        characters.push_back(record);
        record->type = vello::CharacterType::Shape;
        record->bounds = bounds;
        record->edgeBounds = bounds;
        node->setCharacter(record);
        node->flags |= vello::kNodeVisible;
    }
    // A Sprite with a node of its own, added to `parent` (the stage for null).
    DisplayObject* sprite(ContainerObject* parent = nullptr)
    {
        DisplayObject* made = dynamic_cast<DisplayObject*>(construct(pg::cid::Sprite));
        made->bindNode(newNode());
        ContainerObject* holder = parent ? parent : stage;
        EXPECT_EQ(asMovie([&] { holder->ContainerObject::addChild(made); }), nullptr);
        return made;
    }
    TransformObject* transformOf(DisplayObject* object)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = object->get_transform(); }), nullptr);
        return dynamic_cast<TransformObject*>(made);
    }
    // A value's fields, for the geometry classes.
    static std::vector<double> fieldsOf(ScriptObject* value)
    {
        if (auto* m = dynamic_cast<MatrixObject*>(value))
            return {m->m_slots.a, m->m_slots.b, m->m_slots.c, m->m_slots.d, m->m_slots.tx, m->m_slots.ty};
        if (auto* r = dynamic_cast<RectangleObject*>(value))
            return {r->m_slots.x, r->m_slots.y, r->m_slots.width, r->m_slots.height};
        if (auto* c = dynamic_cast<ColorTransformObject*>(value)) {
            const auto& s = c->m_slots;
            return {s.redMultiplier, s.greenMultiplier, s.blueMultiplier, s.alphaMultiplier,
                    s.redOffset,     s.greenOffset,     s.blueOffset,     s.alphaOffset};
        }
        return {};
    }
    template <class Read>
    std::vector<double> read(Read&& getter)
    {
        ScriptObject* value = nullptr;
        EXPECT_EQ(asMovie([&] { value = getter(); }), nullptr);
        return fieldsOf(value);
    }

    vello::DisplayList* list = vello::DisplayList::create(nullptr, gc());
    StageObject* stage = nullptr;
    // Code of a SWF 9 movie (the fixture's root keeps it).
    vello::SecurityContext& oldContext =
        *vello::test::newTestContext(player, "http://movie.example/movie.swf", 9, movie->getHandle());
    PlayerCodeContext* oldCode = nullptr;
    // The fixture's own collected members: the base's root covers the base alone.
    Gelmo::GCRoot m_ownRoot{gc(), &oldCode, sizeof oldCode};
    std::vector<vello::SCharacter*> characters;
};

TEST_F(TransformTest, TheMatrixIsKeptInWholeTwipsAndNaNTranslatesToZero)
{
    DisplayObject* box = sprite();
    TransformObject* t = transformOf(box);
    ASSERT_NE(t, nullptr);
    struct Case {
        const char* what;
        double a, b, c, d, tx, ty;
        int32_t twipsX, twipsY;
        std::vector<double> reads;
    };
    const Case cases[] = {
        {"10.56 truncated to 211 twips", 1, 0, 0, 1, 10.56, -3.33, 211, -66, {1, 0, 0, 1, 10.55, -3.3}},
        {"a NaN translation", 2, 0, 0, 0.5, kNaN, 4, 0, 80, {2, 0, 0, 0.5, 0, 4}},
        {"a skew", 1, 0.5, -0.25, 1, 1, 1, 20, 20, {1, 0.5, -0.25, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        box->node()->flags &= ~vello::kNodeScriptTransform;
        MatrixObject* m = matrix(c.a, c.b, c.c, c.d, c.tx, c.ty);
        EXPECT_EQ(asMovie([&] { t->set_matrix(m); }), nullptr) << c.what;
        EXPECT_EQ(box->node()->matrix.tx, c.twipsX) << c.what;
        EXPECT_EQ(box->node()->matrix.ty, c.twipsY) << c.what;
        EXPECT_TRUE(box->node()->flags & vello::kNodeScriptTransform) << c.what;
        EXPECT_EQ(read([&] { return t->get_matrix(); }), c.reads) << c.what;
    }

    // A node placed in 3-D reads no matrix; a matrix given makes it 2-D again.
    ASSERT_NE(box->ensureSurface(), nullptr);
    box->node()->makeSurface3D();
    EXPECT_EQ(read([&] { return t->get_matrix(); }), std::vector<double>{});
    EXPECT_EQ(read([&] { return t->get_concatenatedMatrix(); }), std::vector<double>{});
    MatrixObject* flat = matrix(1, 0, 0, 1, 5, 6);
    EXPECT_EQ(asMovie([&] { t->set_matrix(flat); }), nullptr);
    EXPECT_FALSE(box->node()->has3DMatrix());
    EXPECT_EQ(read([&] { return t->get_matrix(); }), (std::vector<double>{1, 0, 0, 1, 5, 6}));
}

TEST_F(TransformTest, ANullMatrixIsRefusedOnlyBySwf9Code)
{
    DisplayObject* box = sprite();
    TransformObject* t = transformOf(box);
    EXPECT_EQ(asMovie([&] { t->set_matrix(matrix(1, 0, 0, 1, 7, 0)); }), nullptr);
    EXPECT_EQ(errorIdOf(core.callInFrame(oldCode, [&] { t->set_matrix(nullptr); })), 2007);
    EXPECT_EQ(errorIdOf(asMovie([&] { t->set_matrix(nullptr); })), 0) << "SWF 10 asks for 3-D";
    ASSERT_TRUE(box->node()->has3DMatrix());
    EXPECT_EQ(box->node()->matrix.tx, 0) << "the placement moves into the 3-D matrix";
    EXPECT_EQ(box->node()->attr().cacheSurface->transform3D->m_matrix.m[12], float(7 * kTwips));
    EXPECT_EQ(errorIdOf(asMovie([&] { t->set_colorTransform(nullptr); })), 2007);
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Transform), "o",
                                                                 nullptr); })),
              2007)
        << "a Transform of no display object";
    EXPECT_EQ(errorIdOf(asMovie([&] { box->set_transform(nullptr); })), 2007);
}

TEST_F(TransformTest, AMatrix3DPlacesTheNodeInThreeDAndStaysBoundToIt)
{
    DisplayObject* box = sprite();
    TransformObject* t = transformOf(box);
    EXPECT_EQ(read([&] { return t->get_matrix3D(); }), std::vector<double>{}) << "a flat node has none";
    render::Matrix4x4 placed = render::matrix4x4Identity();
    placed.m[12] = 5;
    placed.m[14] = 30;
    Matrix3DObject* m = Matrix3DClass::createFromRaw(toplevel, placed);
    EXPECT_EQ(asMovie([&] { t->set_matrix3D(m); }), nullptr);
    vello::SObject* node = box->node();
    ASSERT_TRUE(node->has3DMatrix());
    EXPECT_EQ(node->attr().cacheSurface->transform3D->m_matrix.m[14], 600.0f) << "in twips";
    EXPECT_EQ(m->owner(), node);
    ScriptObject* readBack = nullptr;
    EXPECT_EQ(asMovie([&] { readBack = t->get_matrix3D(); }), nullptr);
    EXPECT_EQ(readBack, m) << "the bound matrix";
    // A matrix bound to another node, or one without an inverse, is refused.
    DisplayObject* other = sprite();
    EXPECT_EQ(errorIdOf(asMovie([&] { transformOf(other)->set_matrix3D(m); })), 2189);
    render::Matrix4x4 flat = render::matrix4x4Identity();
    flat.m[10] = 0;
    EXPECT_EQ(errorIdOf(asMovie([&] { transformOf(other)->set_matrix3D(Matrix3DClass::createFromRaw(toplevel, flat)); })),
              2188);
    // The other node's placement relative to this one: 5 pixels back along x, 30 along z.
    ScriptObject* relative = nullptr;
    EXPECT_EQ(asMovie([&] { relative = transformOf(other)->getRelativeMatrix3D(box); }), nullptr);
    ASSERT_NE(relative, nullptr);
    EXPECT_NEAR(static_cast<Matrix3DObject*>(relative)->matrix().m[12], -5, 1e-3);
    EXPECT_NEAR(static_cast<Matrix3DObject*>(relative)->matrix().m[14], -30, 1e-3);
    // Null makes it flat again with the 2-D part of the placement.
    EXPECT_EQ(asMovie([&] { t->set_matrix3D(nullptr); }), nullptr);
    EXPECT_FALSE(node->has3DMatrix());
    EXPECT_EQ(node->matrix.tx, 5 * kTwips);

    // A perspective set is a copy the node keeps; null takes it away.
    EXPECT_EQ(read([&] { return t->get_perspectiveProjection(); }), std::vector<double>{});
    auto* projection = static_cast<PerspectiveProjectionObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(pg::cid::PerspectiveProjection), ""));
    EXPECT_EQ(asMovie([&] { projection->set_fieldOfView(90); }), nullptr);
    EXPECT_EQ(asMovie([&] { t->set_perspectiveProjection(projection); }), nullptr);
    ASSERT_NE(node->ownViewport(), nullptr);
    EXPECT_NEAR(node->ownViewport()->m_fieldOfView, projection->viewport()->m_fieldOfView, 1e-9);
    ScriptObject* copy = nullptr;
    EXPECT_EQ(asMovie([&] { copy = t->get_perspectiveProjection(); }), nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, projection);
    EXPECT_NEAR(static_cast<PerspectiveProjectionObject*>(copy)->get_fieldOfView(), 90, 1e-3);
    EXPECT_EQ(asMovie([&] { t->set_perspectiveProjection(nullptr); }), nullptr);
    EXPECT_EQ(node->ownViewport(), nullptr);
}

TEST_F(TransformTest, ColourFieldsAreTruncatedToSixteenBitsOfTheirUnits)
{
    DisplayObject* box = sprite();
    TransformObject* t = transformOf(box);
    struct Case {
        const char* what;
        std::vector<double> set;
        int16_t redMultiplier, redOffset;
        uint32_t flags;
        std::vector<double> reads;
    };
    const Case cases[] = {
        {"0.5 is 128", {0.5, 1, 1, 1, 0, 0, 0, 0}, 128, 0, 1, {0.5, 1, 1, 1, 0, 0, 0, 0}},
        {"0.3 is 76", {0.3, 1, 1, 1, 0, 0, 0, 0}, 76, 0, 1, {0.296875, 1, 1, 1, 0, 0, 0, 0}},
        {"an offset of 70000 keeps its low 16 bits", {1, 1, 1, 1, 70000, 0, 0, -10.7}, 256, 70000 & 0xFFFF, 2,
         {1, 1, 1, 1, 4464, 0, 0, -10}},
        {"the identity", {1, 1, 1, 1, 0, 0, 0, 0}, 256, 0, 0, {1, 1, 1, 1, 0, 0, 0, 0}},
        {"NaN is 0", {kNaN, 1, 1, 1, kNaN, 0, 0, 0}, 0, 0, 1, {0, 1, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ColorTransformObject* given = colorTransform(c.set);
        EXPECT_EQ(asMovie([&] { t->set_colorTransform(given); }), nullptr) << c.what;
        const render::ColorTransform& record = box->node()->attr().colorTransform;
        EXPECT_EQ(record.redMultiplier, c.redMultiplier) << c.what;
        EXPECT_EQ(record.redOffset, c.redOffset) << c.what;
        EXPECT_EQ(record.flags, c.flags) << c.what;
        EXPECT_EQ(read([&] { return t->get_colorTransform(); }), c.reads) << c.what;
    }
}

TEST_F(TransformTest, AChildUnderAScaledMovedParentConcatenatesUpToTheStage)
{
    DisplayObject* parent = sprite();
    DisplayObject* child = sprite(dynamic_cast<ContainerObject*>(parent));
    shapeBelow(child->node(), {0, 20 * kTwips, 0, 10 * kTwips});
    EXPECT_EQ(asMovie([&] {
                  transformOf(parent)->set_matrix(matrix(2, 0, 0, 2, 100, 50));
                  transformOf(child)->set_matrix(matrix(1, 0, 0, 1, 10, 20));
                  transformOf(parent)->set_colorTransform(colorTransform({0.5, 1, 1, 1, 10, 0, 0, 0}));
                  transformOf(child)->set_colorTransform(colorTransform({0.5, 1, 1, 0.5, 20, 0, 0, 0}));
              }),
              nullptr);
    TransformObject* t = transformOf(child);

    // Pixels on the stage: the child's origin at 2 x (10, 20) + (100, 50) = (120, 90).
    // The stage transform at level 1 is 3276/65536 of a pixel per twip, not quite 1/20:
    // the coefficients carry it, the translation snaps to whole device pixels.
    const double scale = 2.0 * kStageScale / 65536 * kTwips;
    EXPECT_EQ(read([&] { return t->get_concatenatedMatrix(); }), (std::vector<double>{scale, 0, 0, scale, 120, 90}));
    // The 20 x 10 drawing doubled: 40 x 20 pixels from (120, 90) (the stage transform's
    // 39.99 x 19.995 round to whole device pixels).
    EXPECT_EQ(read([&] { return t->get_pixelBounds(); }), (std::vector<double>{120, 90, 40, 20}));
    // The child's colour, then its parent's: red x 0.25 + (10 + 20 x 0.5), alpha x 0.5.
    EXPECT_EQ(read([&] { return t->get_concatenatedColorTransform(); }),
              (std::vector<double>{0.25, 1, 1, 0.5, 20, 0, 0, 0}));
    EXPECT_EQ(read([&] { return transformOf(parent)->get_concatenatedColorTransform(); }),
              (std::vector<double>{0.5, 1, 1, 1, 10, 0, 0, 0}));
}

TEST_F(TransformTest, TheTransformPropertyIsNewOnEachReadAndCopiesOnWrite)
{
    DisplayObject* source = sprite();
    DisplayObject* target = sprite();
    TransformObject* first = transformOf(source);
    EXPECT_NE(transformOf(source), first) << "a new Transform each read";
    EXPECT_EQ(first->displayObject(), source);
    EXPECT_EQ(asMovie([&] {
                  first->set_matrix(matrix(0, 1, -1, 0, 30, 40));
                  first->set_colorTransform(colorTransform({1, 1, 1, 0.25, 0, 0, 0, 0}));
              }),
              nullptr);
    target->node()->flags &= ~vello::kNodeScriptTransform;
    EXPECT_EQ(asMovie([&] { target->set_transform(first); }), nullptr);
    EXPECT_EQ(read([&] { return transformOf(target)->get_matrix(); }), (std::vector<double>{0, 1, -1, 0, 30, 40}));
    EXPECT_EQ(target->node()->attr().colorTransform.alphaMultiplier, 64);
    EXPECT_TRUE(target->node()->flags & vello::kNodeScriptTransform);
}

TEST_F(TransformTest, AWrittenTransformCopiesAThreeDPlacementOrElseAProjection)
{
    DisplayObject* placedSource = sprite();
    render::Matrix4x4 placed = render::matrix4x4Identity();
    placed.m[12] = 5;
    placed.m[14] = 30;
    EXPECT_EQ(asMovie([&] { transformOf(placedSource)->set_matrix3D(Matrix3DClass::createFromRaw(toplevel, placed)); }),
              nullptr);
    DisplayObject* target = sprite();
    // The target's own Matrix3D reads the copied placement.
    render::Matrix4x4 before = render::matrix4x4Identity();
    before.m[13] = 7;
    Matrix3DObject* bound = Matrix3DClass::createFromRaw(toplevel, before);
    EXPECT_EQ(asMovie([&] { transformOf(target)->set_matrix3D(bound); }), nullptr);
    EXPECT_EQ(asMovie([&] { target->set_transform(transformOf(placedSource)); }), nullptr);
    vello::SObject* node = target->node();
    ASSERT_TRUE(node->has3DMatrix());
    EXPECT_EQ(node->attr().cacheSurface->transform3D->m_matrix.m[14], 600.0f) << "in twips";
    EXPECT_EQ(node->attr().cacheSurface->transform3D->m_matrix.m[13], 0.0f);
    EXPECT_NEAR(bound->matrix().m[14], 30, 1e-3) << "the bound Matrix3D follows";

    // A flat source with a projection gives a copy of it; the target keeps its own.
    DisplayObject* projectedSource = sprite();
    auto* projection = static_cast<PerspectiveProjectionObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(pg::cid::PerspectiveProjection), ""));
    EXPECT_EQ(asMovie([&] {
                  projection->set_fieldOfView(90);
                  transformOf(projectedSource)->set_perspectiveProjection(projection);
              }),
              nullptr);
    DisplayObject* flat = sprite();
    EXPECT_EQ(asMovie([&] { flat->set_transform(transformOf(projectedSource)); }), nullptr);
    ASSERT_NE(flat->node()->ownViewport(), nullptr);
    EXPECT_NE(flat->node()->ownViewport(), projectedSource->node()->ownViewport());
    EXPECT_NEAR(flat->node()->ownViewport()->m_fieldOfView, projectedSource->node()->ownViewport()->m_fieldOfView,
                1e-9);
    EXPECT_FALSE(flat->node()->has3DMatrix());
}

} // namespace
} // namespace ovrik::test
