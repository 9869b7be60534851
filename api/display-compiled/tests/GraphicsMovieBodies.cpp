// The graphics movie's documents. Each makes a Shape, adds it as its child and draws into
// its Graphics, by name as script does: a filled rounded rectangle, a filled circle (the
// compiled drawCircle, or the rounded rectangle it stands for), then a gradient-filled
// path with a mitred outline, and a translucent triangle list drawn without a line. The
// data document draws the second half from one Vector.<IGraphicsData> (with the movie's
// own stroke, fill and a null among its items), the direct document by the natives the
// data stands for. Each traces "drawn" once it is done.
#include "api/display-compiled/tests/graphicsmovie_compiled.h"
#include "api/display-compiled/tests/graphicsmovie_ids.h"
#include "api/display-compiled/tests/graphicsmovie_module.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ovrik::graphicsmovie::compiled {

namespace {

namespace pg = ovrik::playerglobal;

// The picture, in pixels.
constexpr uint32_t kRectColour = 0xE0A030;
constexpr uint32_t kCircleColour = 0x8040A0;
constexpr double kCircleX = 150;
constexpr double kCircleY = 110;
constexpr double kRadius = 30;
constexpr uint32_t kLineColour = 0x2040C0;
constexpr uint32_t kTriangleColour = 0x30A050;
constexpr double kTriangleAlpha = 0.75;

class Drawing {
public:
    explicit Drawing(MethodEnv* env)
        : m_toplevel(static_cast<PlayerToplevel*>(env->toplevel()))
        , m_core(static_cast<PlayerAvmCore*>(env->core()))
    {
    }

    String* name(const char* text) { return m_core->internConstantString(text); }
    ScriptObject* make(uint32_t cid, const char* signature, ...)
    {
        // At most the eight arguments of a gradient fill, as atoms.
        va_list values;
        va_start(values, signature);
        Atom args[8];
        const size_t count = std::char_traits<char>::length(signature);
        for (size_t i = 0; i < count && i < 8; ++i)
            args[i] = va_arg(values, Atom);
        va_end(values);
        ClassClosure* cls = m_toplevel->getPlayerClass(cid);
        std::vector<Atom> argv{cls->atom()};
        argv.insert(argv.end(), args, args + (count < 8 ? count : 8));
        return atomPtr<ScriptObject>(cls->construct(int32_t(argv.size() - 1), argv.data()));
    }
    Atom text(const char* value) { return stringAtom(m_core->newStringLatin1(value)); }
    Atom number(double value) { return m_core->doubleToAtom(value); }
    Atom array(std::initializer_list<double> values)
    {
        std::vector<Atom> atoms;
        for (double value : values)
            atoms.push_back(number(value));
        return static_cast<ArrayClass*>(m_toplevel->arrayClass())
            ->newArrayFromAtoms(atoms.data(), uint32_t(atoms.size()))
            ->atom();
    }
    Atom ints(std::initializer_list<int32_t> values)
    {
        IntVectorObject* made = IntVectorClass::of(m_toplevel)->newVector(uint32_t(values.size()));
        std::copy(values.begin(), values.end(), made->data());
        return made->atom();
    }
    Atom numbers(std::initializer_list<double> values)
    {
        DoubleVectorObject* made = DoubleVectorClass::of(m_toplevel)->newVector(uint32_t(values.size()));
        std::copy(values.begin(), values.end(), made->data());
        return made->atom();
    }
    // The gradient's box: 80 x 60 pixels from (110, 10).
    Atom gradientBox()
    {
        ScriptObject* box = make(pg::cid::Matrix, "");
        m_toplevel->callPublicMethod(box->atom(), name("createGradientBox"), "nnnnn", 80.0, 60.0, 0.0, 110.0, 10.0);
        return box->atom();
    }

    // A new Shape, the document's child: its Graphics.
    Atom graphicsOfNewChild(ScriptObject* document)
    {
        ScriptObject* shape = make(pg::cid::Shape, "");
        m_toplevel->callPublicMethod(document->atom(), name("addChild"), "o", shape);
        return m_toplevel->getPublicProperty(shape->atom(), name("graphics"));
    }
    // The rounded rectangle and the fills either document draws first.
    void beginPicture(Atom g)
    {
        m_toplevel->callPublicMethod(g, name("beginFill"), "un", kRectColour, 1.0);
        m_toplevel->callPublicMethod(g, name("drawRoundRect"), "nnnnn", 10.0, 10.0, 80.0, 50.0, 20.0);
        m_toplevel->callPublicMethod(g, name("endFill"), "");
        m_toplevel->callPublicMethod(g, name("beginFill"), "un", kCircleColour, 1.0);
    }
    void traceDrawn() { m_core->traceLine(m_core->newStringLatin1("drawn")); }

    PlayerToplevel* m_toplevel;
    PlayerAvmCore* m_core;
};

} // namespace

Atom DataDocument_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Drawing d(env);
    const Atom g = d.graphicsOfNewChild(self);
    d.beginPicture(g);
    d.m_toplevel->callPublicMethod(g, d.name("drawCircle"), "nnn", kCircleX, kCircleY, kRadius);
    d.m_toplevel->callPublicMethod(g, d.name("endFill"), "");

    ScriptObject* line = d.make(pg::cid::GraphicsSolidFill, "aa", d.number(kLineColour), d.number(1));
    ScriptObject* stroke = d.make(pg::cid::GraphicsStroke, "aaaaaaa", d.number(3), falseAtom, d.text("normal"),
                                  d.text("round"), d.text("miter"), d.number(3), line->atom());
    ScriptObject* gradient = d.make(pg::cid::GraphicsGradientFill, "aaaaaaaa", d.text("linear"),
                                    d.array({0xFF0000, 0x0000FF}), d.array({1, 0.5}), d.array({0, 255}),
                                    d.gradientBox(), d.text("pad"), d.text("rgb"), d.number(0));
    ScriptObject* path = d.make(pg::cid::GraphicsPath, "");
    const Atom pathAtom = path->atom();
    d.m_toplevel->callPublicMethod(pathAtom, d.name("moveTo"), "nn", 110.0, 10.0);
    d.m_toplevel->callPublicMethod(pathAtom, d.name("lineTo"), "nn", 190.0, 10.0);
    d.m_toplevel->callPublicMethod(pathAtom, d.name("curveTo"), "nnnn", 190.0, 70.0, 150.0, 70.0);
    d.m_toplevel->callPublicMethod(pathAtom, d.name("wideLineTo"), "nn", 110.0, 10.0);
    ScriptObject* triangleFill = d.make(pg::cid::GraphicsSolidFill, "aa", d.number(kTriangleColour),
                                        d.number(kTriangleAlpha));
    ScriptObject* triangles =
        d.make(pg::cid::GraphicsTrianglePath, "a", d.numbers({20, 80, 90, 80, 55, 140, 20, 80, 55, 140, 5, 120}));
    const AotModuleInfo& module = moduleEntry.info;
    ClassClosure* ownStroke = aotLazyDefinition<ClassClosure>(env, module, def::OwnStroke, slot::OwnStroke);
    ClassClosure* ownFill = aotLazyDefinition<ClassClosure>(env, module, def::OwnFill, slot::OwnFill);

    ObjectVectorObject* items =
        VectorClass::of(d.m_toplevel)->newVector(d.m_toplevel->getPlayerClass(pg::cid::IGraphicsData));
    const Atom list[] = {stroke->atom(),
                         gradient->atom(),
                         pathAtom,
                         d.make(pg::cid::GraphicsEndFill, "")->atom(),
                         d.m_toplevel->constructObject(ownStroke, "")->atom(),
                         triangleFill->atom(),
                         triangles->atom(),
                         d.m_toplevel->constructObject(ownFill, "")->atom(),
                         nullObjectAtom,
                         d.make(pg::cid::GraphicsEndFill, "")->atom()};
    for (uint32_t i = 0; i < std::size(list); ++i)
        items->setUintProperty(i, list[i]);
    d.m_toplevel->callPublicMethod(g, d.name("drawGraphicsData"), "o", items);
    d.traceDrawn();
    return undefinedAtom;
}

Atom DirectDocument_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Drawing d(env);
    PlayerToplevel* t = d.m_toplevel;
    const Atom g = d.graphicsOfNewChild(self);
    d.beginPicture(g);
    const double diameter = kRadius + kRadius;
    t->callPublicMethod(g, d.name("drawRoundRect"), "nnnnnn", kCircleX - kRadius, kCircleY - kRadius, diameter,
                        diameter, diameter, diameter);
    t->callPublicMethod(g, d.name("endFill"), "");

    t->callPublicMethod(g, d.name("lineStyle"), "nunbsssn", 3.0, kLineColour, 1.0, 0, "normal", "round", "miter", 3.0);
    t->callPublicMethod(g, d.name("beginGradientFill"), "saaaassn", "linear", d.array({0xFF0000, 0x0000FF}),
                        d.array({1, 0.5}), d.array({0, 255}), d.gradientBox(), "pad", "rgb", 0.0);
    t->callPublicMethod(g, d.name("drawPath"), "aas", d.ints({1, 2, 3, 5}),
                        d.numbers({110, 10, 190, 10, 190, 70, 150, 70, 0, 0, 110, 10}), "evenOdd");
    t->callPublicMethod(g, d.name("endFill"), "");
    t->callPublicMethod(g, d.name("lineStyle"), "");
    t->callPublicMethod(g, d.name("beginFill"), "un", kTriangleColour, kTriangleAlpha);
    t->callPublicMethod(g, d.name("drawTriangles"), "a", d.numbers({20, 80, 90, 80, 55, 140, 20, 80, 55, 140, 5, 120}));
    t->callPublicMethod(g, d.name("endFill"), "");
    d.traceDrawn();
    return undefinedAtom;
}

} // namespace ovrik::graphicsmovie::compiled
