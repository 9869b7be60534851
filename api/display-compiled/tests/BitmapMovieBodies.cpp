// The bitmap movie's document: for each placed bitmap it traces its name, the class of its
// bitmapData with its size, and the class of that BitmapData's clone; then it shows a
// 100 x 50 opaque BitmapData of its own in a Bitmap at (40, 40), traces its Bitmap's
// defaults, and on its second enterFrame sets one pixel of it red. LinkedData only runs
// BitmapData's constructor with the arguments it was given.
#include "api/display-compiled/tests/bitmapmovie_compiled.h"
#include "api/display-compiled/tests/bitmapmovie_ids.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <array>
#include <cstdint>
#include <string>

namespace ovrik::bitmapmovie::compiled {

namespace {

namespace pg = ovrik::playerglobal;

// Where the document shows its own bitmap, and the pixel it changes.
constexpr double kShownX = 40;
constexpr double kShownY = 40;
constexpr int32_t kChangedX = 10;
constexpr int32_t kChangedY = 10;
constexpr uint32_t kShownColour = 0xff336699u;
constexpr uint32_t kChangedColour = 0xffff0000u;

struct Script {
    explicit Script(MethodEnv* env)
        : toplevel(static_cast<PlayerToplevel*>(env->toplevel()))
        , core(static_cast<PlayerAvmCore*>(env->core()))
    {
    }
    String* name(const char* text) { return core->internConstantString(text); }
    Atom read(Atom object, const char* property) { return toplevel->getPublicProperty(object, name(property)); }
    std::string text(Atom value)
    {
        Utf8StringHolder utf8(core->atomToString(value));
        return utf8.c_str() ? utf8.c_str() : "";
    }
    std::string className(Atom value)
    {
        return isObject(value) ? text(stringAtom(atomPtr<ScriptObject>(value)->traits()->name())) : "null";
    }
    void trace(const std::string& line) { core->traceLine(core->newStringLatin1(line.c_str())); }

    PlayerToplevel* toplevel;
    PlayerAvmCore* core;
};

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Script s(env);
    for (const char* child : {"linked", "plain"}) {
        const Atom placed = s.toplevel->callPublicMethod(self->atom(), s.name("getChildByName"), "s", child);
        const Atom data = s.read(placed, "bitmapData");
        const Atom copy = s.toplevel->callPublicMethod(data, s.name("clone"), "");
        s.trace(std::string(child) + " " + s.className(data) + " " + s.text(s.read(data, "width")) + "x" +
                s.text(s.read(data, "height")) + " clone " + s.className(copy));
    }
    ScriptObject* shown = s.toplevel->constructObject(s.toplevel->getPlayerClass(pg::cid::BitmapData), "iibu", 100,
                                                      50, 0, kShownColour);
    storeSlotAtom(self, slot::Document_m_shown - 1, shown->atom());
    ScriptObject* bitmap = s.toplevel->constructObject(s.toplevel->getPlayerClass(pg::cid::Bitmap), "o", shown);
    s.toplevel->setPublicProperty(bitmap, s.name("x"), s.core->doubleToAtom(kShownX));
    s.toplevel->setPublicProperty(bitmap, s.name("y"), s.core->doubleToAtom(kShownY));
    s.toplevel->callPublicMethod(self->atom(), s.name("addChild"), "o", bitmap);
    s.trace("shown " + s.text(s.read(bitmap->atom(), "pixelSnapping")) + " " +
            s.text(s.read(bitmap->atom(), "smoothing")) + " " + s.text(s.read(bitmap->atom(), "width")) + "x" +
            s.text(s.read(bitmap->atom(), "height")));
    const Atom listener = s.read(self->atom(), "onEnterFrame");
    s.toplevel->callPublicMethod(self->atom(), s.name("addEventListener"), "sa", "enterFrame", listener);
    return undefinedAtom;
}

Atom Document_onEnterFrame(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const int32_t count = AvmCore::toInt32(getSlotAtom(self, slot::Document_m_enterFrames - 1)) + 1;
    storeSlotAtom(self, slot::Document_m_enterFrames - 1, makeIntAtom(count));
    if (count != 2)
        return undefinedAtom;
    Script s(env);
    const Atom shown = getSlotAtom(self, slot::Document_m_shown - 1);
    s.toplevel->callPublicMethod(shown, s.name("setPixel32"), "iiu", kChangedX, kChangedY, kChangedColour);
    s.trace("changed");
    return undefinedAtom;
}

Atom LinkedData_iinit(ScriptObject* self, int32_t width, int32_t height, bool transparent, uint32_t fillColor,
                      MethodEnv* env)
{
    const std::array<Atom, 4> arguments{makeIntAtom(width), makeIntAtom(height), transparent ? trueAtom : falseAtom,
                                        env->core()->doubleToAtom(fillColor)};
    glue::constructSuper(env, self->atom(), arguments);
    return undefinedAtom;
}

} // namespace ovrik::bitmapmovie::compiled
