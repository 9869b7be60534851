// The text lines movie's document constructor: after MovieClip's constructor it makes a
// block of one DejaVu Sans text at 20 pixels, cuts it into lines of 120 pixels added to
// the document one below the other, and traces each line's text range, width, ascent
// and descent, then the block's creation result after each request. Then, each traced
// by its lines' ranges and widths: a justified paragraph, right-to-left Arabic, a
// "rotate90" Japanese block in Noto Sans CJK, a line with an inline graphic and a line
// in the movie's DefineFont4 font.
#include "api/display-compiled/tests/textlinesmovie_compiled.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/tests/MovieBodySupport.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::textlinesmovie::compiled {

namespace {

struct Movie {
    PlayerToplevel* toplevel;
    PlayerAvmCore* core;
    ScriptObject* document;

    String* name(const char* text) const { return core->internConstantString(text); }
    String* utf8(const char* text) const { return core->newStringUTF8(text, -1); }
    ClassClosure* cls(uint32_t cid) const { return toplevel->getPlayerClass(cid); }
    Atom get(Atom object, const char* property) const
    {
        return toplevel->getPublicProperty(object, name(property));
    }
    void set(ScriptObject* object, const char* property, Atom value) const
    {
        toplevel->setPublicProperty(object, name(property), value);
    }
    void trace(Atom value) const { core->traceLine(core->atomToString(value)); }
    ScriptObject* format(const char* font, double size, const char* lookup = "device") const
    {
        ScriptObject* const description =
            toplevel->constructObject(cls(playerglobal::cid::FontDescription), "SSSS", utf8(font), name("normal"),
                                      name("normal"), name(lookup));
        ScriptObject* const made =
            toplevel->constructObject(cls(playerglobal::cid::ElementFormat), "on", description, size);
        set(made, "kerning", stringAtom(name("off")));
        return made;
    }
    ScriptObject* text(const char* value, ScriptObject* elementFormat) const
    {
        return toplevel->constructObject(cls(playerglobal::cid::TextElement), "So", utf8(value), elementFormat);
    }
    // Cuts `block` into lines of `width`, the first at (x, y), each next `step` further
    // along y (or x when `across`); traces the creation results and, with `metrics`, the
    // metrics of each line, else its range and width.
    void lines(ScriptObject* block, double width, double x, double y, double step, bool metrics,
               bool across = false) const
    {
        Atom previous = nullObjectAtom;
        for (;;) {
            const Atom line = toplevel->callPublicMethod(block->atom(), name("createTextLine"), "an", previous, width);
            trace(get(block->atom(), "textLineCreationResult"));
            if (!isObject(line))
                break;
            for (const char* property : {"textBlockBeginIndex", "rawTextLength", "textWidth"})
                trace(get(line, property));
            if (metrics) {
                trace(get(line, "ascent"));
                trace(get(line, "descent"));
            }
            set(atomPtr<ScriptObject>(line), "x", core->doubleToAtom(x));
            set(atomPtr<ScriptObject>(line), "y", core->doubleToAtom(y));
            (across ? x : y) += step;
            toplevel->callPublicMethod(document->atom(), name("addChild"), "a", line);
            previous = line;
        }
    }
};

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    namespace cid = playerglobal::cid;
    const Movie m{static_cast<PlayerToplevel*>(env->toplevel()), static_cast<PlayerAvmCore*>(env->core()), self};
    PlayerToplevel* const toplevel = m.toplevel;

    // Plain device text.
    m.lines(toplevel->constructObject(m.cls(cid::TextBlock), "o", m.text("The quick brown fox jumps", m.format("DejaVu Sans", 20))),
            120, 0, 25, 25, true);

    // Justified: every line but the last spread to the width.
    ScriptObject* const justifier = toplevel->constructObject(m.cls(cid::SpaceJustifier), "SS", m.name("en"),
                                                              m.name("allButLast"));
    ScriptObject* const justified = toplevel->constructObject(
        m.cls(cid::TextBlock), "oao", m.text("one two three four five six", m.format("DejaVu Sans", 16)), nullObjectAtom,
        justifier);
    m.lines(justified, 120, 200, 20, 20, false);

    // Right to left.
    ScriptObject* const arabic = toplevel->constructObject(m.cls(cid::TextBlock), "o",
                                                           m.text("مرحبا بالعالم", m.format("DejaVu Sans", 20)));
    m.set(arabic, "bidiLevel", intToAtom(toplevel->gc(), 1));
    m.lines(arabic, 200, 150, 120, 25, false);

    // Vertical Japanese: the lines turn a quarter and run right to left.
    ScriptObject* const japanese = toplevel->constructObject(m.cls(cid::TextBlock), "o",
                                                             m.text("日本語の縦書き", m.format("Noto Sans CJK JP", 20)));
    m.set(japanese, "lineRotation", stringAtom(m.name("rotate90")));
    m.lines(japanese, 100, 380, 10, -25, false, true);

    // An inline graphic: a red square in its holder between two words.
    ScriptObject* const shape = toplevel->constructObject(m.cls(cid::Shape), "");
    const Atom graphics = m.get(shape->atom(), "graphics");
    toplevel->callPublicMethod(graphics, m.name("beginFill"), "a", intToAtom(toplevel->gc(), 0xff0000));
    toplevel->callPublicMethod(graphics, m.name("drawRect"), "nnnn", 0.0, -15.0, 15.0, 15.0);
    ScriptObject* const graphic = toplevel->constructObject(m.cls(cid::GraphicElement), "onno", shape, 15.0, 15.0,
                                                            m.format("DejaVu Sans", 20));
    ClassClosure* const elementClass = m.cls(cid::ContentElement);
    ObjectVectorObject* const parts = VectorClass::of(toplevel)->newVector(elementClass, 0);
    parts->setUintProperty(0, m.text("Box ", m.format("DejaVu Sans", 20))->atom());
    parts->setUintProperty(1, graphic->atom());
    parts->setUintProperty(2, m.text(" end", m.format("DejaVu Sans", 20))->atom());
    ScriptObject* const group = toplevel->constructObject(m.cls(cid::GroupElement), "o", parts);
    ScriptObject* const withGraphic = toplevel->constructObject(m.cls(cid::TextBlock), "o", group);
    m.lines(withGraphic, 300, 0, 160, 25, false);
    m.trace(m.get(m.get(withGraphic->atom(), "firstLine"), "hasGraphicElement"));

    // The movie's own DefineFont4 font.
    ScriptObject* const embedded = toplevel->constructObject(
        m.cls(cid::TextBlock), "o", m.text("Embedded", m.format("EmbeddedSans", 20, "embeddedCFF")));
    m.lines(embedded, 300, 0, 200, 25, false);

    m.trace(m.get(self->atom(), "numChildren"));

    // A line whose element has an event mirror that listens, at (250, 160); not traced.
    ScriptObject* const mirror = toplevel->constructObject(m.cls(cid::EventDispatcher), "");
    ScriptObject* const mirrored = toplevel->constructObject(
        m.cls(cid::TextElement), "Soo", m.name("Mirror"), m.format("DejaVu Sans", 20), mirror);
    ScriptObject* const mirroredBlock = toplevel->constructObject(m.cls(cid::TextBlock), "o", mirrored);
    const Atom line = toplevel->callPublicMethod(mirroredBlock->atom(), m.name("createTextLine"), "");
    if (isObject(line)) {
        m.set(atomPtr<ScriptObject>(line), "x", m.core->doubleToAtom(250));
        m.set(atomPtr<ScriptObject>(line), "y", m.core->doubleToAtom(160));
        toplevel->callPublicMethod(self->atom(), m.name("addChild"), "a", line);
    }
    for (const char* type : {"mouseOver", "mouseMove", "mouseOut"})
        testmovies::listen(env, mirror->atom(), self, type, "onMirror");
    return undefinedAtom;
}

Atom Document_onMirror(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    testmovies::trace(env, "mirror " + testmovies::text(env, testmovies::read(env, event->atom(), "type")));
    return undefinedAtom;
}

} // namespace ovrik::textlinesmovie::compiled
