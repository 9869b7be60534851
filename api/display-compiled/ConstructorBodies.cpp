// The constructors of the display chain: each runs its base class's constructor, and
// DisplayObject's hands the new object to its native part, which takes the display-list
// node the player is constructing it for; Shape's, MorphShape's, Sprite's and
// SimpleButton's then run their own native parts, SimpleButton's with the states it was
// given, Sprite's constructing the children of its timeline; StaticText's checks that no
// script class extends it. ApplicationDomain's hands its parent to its native part,
// which makes the domain.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/display/DisplayObject.h"
#include "api/display/MorphShapeObject.h"
#include "api/display/ShapeObject.h"
#include "api/display/SimpleButtonObject.h"
#include "api/display/SpriteObject.h"
#include "api/text/StaticTextObject.h"
#include "api/text/TextFieldObject.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/core/AvmCore.h"
#include "api/system/ApplicationDomainObject.h"

#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;

Atom DisplayObject_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    static_cast<DisplayObject*>(self)->construct();
    return undefinedAtom;
}

Atom DisplayObjectContainer_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    return undefinedAtom;
}

Atom SimpleButton_iinit(ScriptObject* self, ScriptObject* upState, ScriptObject* overState, ScriptObject* downState,
                       ScriptObject* hitTestState, MethodEnv* env)
{
    constructSuper(env, self);
    auto* button = static_cast<SimpleButtonObject*>(self);
    button->constructButton();
    // Through the public setters, which a subclass may override.
    auto* toplevel = static_cast<PlayerToplevel*>(self->toplevel());
    AvmCore* core = self->core();
    const struct {
        const char* name;
        ScriptObject* value;
    } given[] = {{"upState", upState}, {"overState", overState}, {"downState", downState},
                 {"hitTestState", hitTestState}};
    for (const auto& state : given) {
        if (state.value)
            toplevel->setPublicProperty(self, core->internConstantString(state.name), state.value->atom());
    }
    button->_updateButton();
    return undefinedAtom;
}

Atom Sprite_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    auto* sprite = static_cast<SpriteObject*>(self);
    sprite->constructSprite();
    // The named children of its timeline are the sprite's properties before a subclass's
    // constructor goes on.
    sprite->constructChildren();
    return undefinedAtom;
}

Atom Shape_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    static_cast<ShapeObject*>(self)->constructShape();
    return undefinedAtom;
}

Atom TextField_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    static_cast<TextFieldObject*>(self)->constructField();
    return undefinedAtom;
}

Atom MorphShape_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    static_cast<MorphShapeObject*>(self)->constructMorphShape();
    return undefinedAtom;
}

Atom StaticText_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    static_cast<StaticTextObject*>(self)->constructStaticText();
    return undefinedAtom;
}

Atom ApplicationDomain_iinit(ScriptObject* self, ScriptObject* parentDomain, MethodEnv* env)
{
    constructSuper(env, self);
    static_cast<ApplicationDomainObject*>(self)->ctor(static_cast<ApplicationDomainObject*>(parentDomain));
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
