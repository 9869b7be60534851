// StyleSheet's compiled members: the source table `_css` of shallow style copies, kept
// in step with the applied table `_styles` by `doTransform`, and `transform`, which
// turns a style object into a TextFormat through the format's setters, row by row in a
// fixed order. The CSS readers and `_styles` are natives (api/text/StyleSheetObject.h).
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_module.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/text/StyleSheetObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/AotLateBound.h"
#include "vm/exec/glue/BuiltinGlueNatives.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

namespace {

PlayerToplevel* toplevelOf(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

StyleSheetObject* sheetOf(ScriptObject* self)
{
    return static_cast<StyleSheetObject*>(self);
}

ScriptObject* newPlainObject(MethodEnv* env)
{
    PlayerToplevel* const toplevel = toplevelOf(env);
    return toplevel->constructObject(toplevel->objectClass(), "");
}

Atom cssTable(ScriptObject* self)
{
    return getSlotAtom(self, slot::StyleSheet__css - 1);
}

void setCssTable(ScriptObject* self, ScriptObject* table)
{
    storeSlotAtom(self, slot::StyleSheet__css - 1, table->atom());
}

// `o[name]` with an absent entry given on as null.
Atom entryOrNull(MethodEnv* env, Atom table, String* name)
{
    const Atom value = toplevelOf(env)->getPublicProperty(table, name);
    return value == undefinedAtom ? nullObjectAtom : value;
}

// `for (var n in o)`: each enumerated name, as a String.
template <class Visit>
void forEachName(MethodEnv* env, Atom collection, Visit&& visit)
{
    if (isNullOrUndefined(collection))
        return;
    Atom object = collection;
    int32_t index = 0;
    while (aotHasNext2(env, object, index, &index, &object))
        visit(env->core()->atomToString(aotNextName(env, object, index)));
}

Atom copyStyle(ScriptObject* self, Atom o, MethodEnv* env)
{
    return StyleSheet__copy(self, o, aotCalleeEnv(env, mid::StyleSheet__copy));
}

void doTransform(ScriptObject* self, String* key, MethodEnv* env)
{
    StyleSheet_doTransform(self, key, aotCalleeEnv(env, mid::StyleSheet_doTransform));
}

String* constant(MethodEnv* env, const char* text)
{
    return env->core()->internConstantString(text);
}

// --- transform's rows ---

class Transform {
public:
    Transform(MethodEnv* env, ScriptObject* self, Atom style, ScriptObject* format)
        : m_env(env)
        , m_self(self)
        , m_style(style)
        , m_format(format)
    {
    }

    Atom value(const char* name) { return toplevelOf(m_env)->getPublicProperty(m_style, constant(m_env, name)); }
    bool truthy(const char* name) { return AvmCore::toBoolean(value(name)); }
    bool equals(const char* name, const char* text)
    {
        return m_env->core()->equals(value(name), stringAtom(constant(m_env, text))) == trueAtom;
    }
    // The value as the global functions read it: undefined and null as a null String.
    String* text(const char* name)
    {
        const Atom v = value(name);
        return isNullOrUndefined(v) ? nullptr : m_env->core()->atomToString(v);
    }
    double parsedInt(const char* name) { return glue::parseInt(m_self, text(name), 0); }
    double parsedFloat(const char* name) { return glue::parseFloat(m_self, text(name)); }
    String* asString(const char* name) { return m_env->core()->atomToString(value(name)); }

    void set(const char* property, Atom v) { toplevelOf(m_env)->setPublicProperty(m_format, constant(m_env, property), v); }
    void setNumber(const char* property, double v) { set(property, m_env->core()->doubleToAtom(v)); }

    void apply();

private:
    MethodEnv* m_env;
    ScriptObject* m_self;
    Atom m_style;
    ScriptObject* m_format;
};

void Transform::apply()
{
    if (truthy("textAlign"))
        set("align", stringAtom(asString("textAlign")));
    if (truthy("fontSize")) {
        const double size = parsedInt("fontSize");
        if (size > 0)
            setNumber("size", size);
    }
    if (equals("textDecoration", "none"))
        set("underline", falseAtom);
    else if (equals("textDecoration", "underline"))
        set("underline", trueAtom);
    if (truthy("marginLeft"))
        setNumber("leftMargin", parsedInt("marginLeft"));
    if (truthy("marginRight"))
        setNumber("rightMargin", parsedInt("marginRight"));
    if (truthy("leading"))
        setNumber("leading", parsedInt("leading"));
    if (equals("kerning", "true"))
        setNumber("kerning", 1);
    else if (equals("kerning", "false"))
        setNumber("kerning", 0);
    else
        setNumber("kerning", parsedInt("kerning"));
    if (truthy("letterSpacing"))
        setNumber("letterSpacing", parsedFloat("letterSpacing"));
    if (truthy("fontFamily")) {
        String* const family = sheetOf(m_self)->_parseCSSFontFamily(asString("fontFamily"));
        set("font", family ? stringAtom(family) : nullObjectAtom);
    }
    if (truthy("display"))
        set("display", stringAtom(asString("display")));
    if (equals("fontWeight", "bold"))
        set("bold", trueAtom);
    else if (equals("fontWeight", "normal"))
        set("bold", falseAtom);
    if (equals("fontStyle", "italic"))
        set("italic", trueAtom);
    else if (equals("fontStyle", "normal"))
        set("italic", falseAtom);
    if (truthy("textIndent"))
        setNumber("indent", parsedInt("textIndent"));
    if (truthy("color"))
        setNumber("color", double(sheetOf(m_self)->_parseColor(asString("color"))));
}

} // namespace

Atom StyleSheet_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    setCssTable(self, newPlainObject(env));
    glue::constructSuper(env, self);
    sheetOf(self)->set__styles(newPlainObject(env)->atom());
    return undefinedAtom;
}

// A fresh shallow copy of what `_css` holds under the folded name: an empty object for
// a name never set.
Atom StyleSheet_getStyle(ScriptObject* self, String* styleName, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, styleName);
    return copyStyle(self, entryOrNull(env, cssTable(self), styleName->toLowerCase()), env);
}

Atom StyleSheet_setStyle(ScriptObject* self, String* styleName, Atom styleObject, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, styleName);
    String* const key = styleName->toLowerCase();
    toplevelOf(env)->setPublicProperty(atomPtr<ScriptObject>(cssTable(self)), key, copyStyle(self, styleObject, env));
    doTransform(self, key, env);
    sheetOf(self)->_update();
    return undefinedAtom;
}

Atom StyleSheet_clear(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    setCssTable(self, newPlainObject(env));
    sheetOf(self)->set__styles(newPlainObject(env)->atom());
    sheetOf(self)->_update();
    return undefinedAtom;
}

ScriptObject* StyleSheet_get_styleNames(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ArrayObject* const names = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
    forEachName(env, cssTable(self), [&](String* name) { const Atom entry = stringAtom(name);
        names->push(&entry, 1); });
    return names;
}

ScriptObject* StyleSheet_transform(ScriptObject* self, Atom formatObject, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (isNullOrUndefined(formatObject))
        return nullptr;
    PlayerToplevel* const toplevel = toplevelOf(env);
    ScriptObject* const format = toplevel->constructObject(toplevel->getPlayerClass(cid::TextFormat), "");
    Transform(env, self, formatObject, format).apply();
    return format;
}

Atom StyleSheet_parseCSS(ScriptObject* self, String* CSSText, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom css = sheetOf(self)->_parseCSSInternal(CSSText);
    if (isNullOrUndefined(css))
        return undefinedAtom;
    forEachName(env, css, [&](String* name) {
        toplevelOf(env)->setPublicProperty(atomPtr<ScriptObject>(cssTable(self)), name,
                                           copyStyle(self, entryOrNull(env, css, name), env));
        doTransform(self, name, env);
    });
    sheetOf(self)->_update();
    return undefinedAtom;
}

// `_styles[key] = transform(_css[key])`, `transform` through the method table as a
// subclass may override it.
Atom StyleSheet_doTransform(ScriptObject* self, String* n, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Atom argv[] = {self->atom(), entryOrNull(env, cssTable(self), n)};
    const Atom format = self->vtable()->methodEnv(disp::StyleSheet_transform - 1)->invokeAtoms(1, argv);
    const Atom styles = sheetOf(self)->get__styles();
    aotCheckReceiver(env, isNullOrUndefined(styles) ? nullptr : atomPtr<ScriptObject>(styles));
    toplevelOf(env)->setPublicProperty(atomPtr<ScriptObject>(styles), n, format);
    return undefinedAtom;
}

// One level deep: strings, numbers, Booleans, functions, XML and undefined give null,
// null gives an empty object.
Atom StyleSheet__copy(ScriptObject* self, Atom o, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!env->core()->typeOf(o)->equalsLatin1("object"))
        return nullObjectAtom;
    ScriptObject* const copy = newPlainObject(env);
    PlayerToplevel* const toplevel = toplevelOf(env);
    forEachName(env, o, [&](String* name) { toplevel->setPublicProperty(copy, name, toplevel->getPublicProperty(o, name)); });
    return copy->atom();
}

} // namespace ovrik::playerglobal::compiled
