// The shapes movie's bodies: the document makes two Shapes and an OwnShape as `new`
// would, reads the first one's graphics twice and tries `new MorphShape()`. It traces
// what script sees and notes what it found of the nodes and the placeholder character
// (ShapesMovieFindings.h), as the test notes the objects of the placed shapes.
#include "api/display/tests/ShapesMovieFindings.h"
#include "api/display/tests/shapesmovie_compiled.h"

#include "api/display/MorphShapeObject.h"
#include "api/display/ShapeObject.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "render/software/Geometry.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <algorithm>
#include <string>

namespace ovrik::shapesmovie {

std::vector<std::string>& findings()
{
    static std::vector<std::string> lines;
    return lines;
}

bool& documentMakesShapes()
{
    static bool makes = true;
    return makes;
}

namespace {

// "placeholder type 0, 16 zero bytes" or "no placeholder".
std::string describePlaceholder(vello::ScriptPlayer* movie)
{
    vello::SCharacter* placeholder = movie->findCharacter(ShapeObject::kPlaceholderShapeId);
    if (!placeholder)
        return "no placeholder";
    const bool zero = placeholder->data
                      && std::all_of(placeholder->data, placeholder->data + placeholder->length,
                                     [](uint8_t b) { return b == 0; });
    return "placeholder type " + std::to_string(int32_t(placeholder->type)) + ", " +
           std::to_string(placeholder->length) + (zero ? " zero bytes" : " bytes");
}

} // namespace

void notePlacedChildren(vello::CorePlayer& player)
{
    std::vector<std::string>& lines = findings();
    vello::ScriptPlayer* movie = player.m_rootMovie;
    vello::SObject* root = movie ? movie->rootObject : nullptr;
    for (vello::SObject* child = root ? root->firstChild.value() : nullptr; child; child = child->nextSibling.value()) {
        DisplayObject* object = DisplayObject::ofNode(child);
        std::string line = "depth " + std::to_string(child->depth) + ": ";
        line += dynamic_cast<ShapeObject*>(object)        ? "Shape"
                : dynamic_cast<MorphShapeObject*>(object) ? "MorphShape"
                : object                                  ? "another display object"
                                                          : "no object";
        if (object) {
            line += object->node() == child ? " bound" : " unbound";
            line += (object->m_displayFlags & DisplayObject::kTimelinePlaced) ? " placed" : " not placed";
        }
        line += " character " + std::to_string(child->character ? child->character->id : 0);
        lines.push_back(line);
    }
    if (movie)
        lines.push_back("at the end: " + describePlaceholder(movie));
}

} // namespace ovrik::shapesmovie

namespace ovrik::shapesmovie::compiled {

namespace {

ClassClosure* ownShapeClass(MethodEnv* env)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    Namespace* ns = core->internNamespace(core->newNamespace(core->internConstantString("shapesmovie"),
                                                             NamespaceKind::Public,
                                                             core->findPublicNamespace()->getApiMask()));
    const Multiname qualified(ns, core->internConstantString("OwnShape"), true);
    ScriptObject* global = aotFindDefinition(env, &qualified);
    return dynamic_cast<ClassClosure*>(
        atomPtr<ScriptObject>(toplevel->getProperty(global->atom(), &qualified, global->vtable())));
}

// `new cls()`: the object, or null with the error's number and message in `line`.
ScriptObject* constructCaught(MethodEnv* env, ClassClosure* cls, std::string& line)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    TryFrame attempt(core);
    try {
        Atom argv[1] = {cls->atom()};
        const Atom made = cls->construct(0, argv);
        attempt.leave();
        return atomPtr<ScriptObject>(made);
    } catch (const ScriptException&) {
        const Atom error = attempt.restoreForCatch()->atom();
        const Atom id = toplevel->getPublicProperty(error, core->internConstantString("errorID"));
        const Atom message = toplevel->getPublicProperty(error, core->internConstantString("message"));
        Utf8StringHolder text(core->atomToString(message));
        line = std::to_string(AvmCore::toInt32(id)) + " " + (text.c_str() ? text.c_str() : "");
        return nullptr;
    }
}

void trace(MethodEnv* env, const std::string& line)
{
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    core->traceLine(core->newStringLatin1(line.c_str()));
}

// "node over the placeholder, identity, no parent" for a script-made Shape.
std::string describeNode(vello::ScriptPlayer* movie, DisplayObject* shape)
{
    vello::SObject* node = shape ? shape->node() : nullptr;
    if (!node)
        return "no node";
    std::string line =
        node->character == movie->findCharacter(ShapeObject::kPlaceholderShapeId) ? "over the placeholder" : "elsewhere";
    line += render::matrixIsIdentity(node->matrix) ? ", identity" : ", moved";
    line += node->parent.value() ? ", in a parent" : ", no parent";
    line += (shape->m_displayFlags & DisplayObject::kTimelinePlaced) ? ", placed" : "";
    return line;
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    std::vector<std::string>& lines = findings();
    vello::ScriptPlayer* movie = toplevel->getCurrentScriptPlayer();
    if (!documentMakesShapes())
        return undefinedAtom;
    lines.push_back("before: " + describePlaceholder(movie));

    std::string error;
    ClassClosure* shapeClass = toplevel->getPlayerClass(playerglobal::cid::Shape);
    auto* first = dynamic_cast<ShapeObject*>(constructCaught(env, shapeClass, error));
    auto* second = dynamic_cast<ShapeObject*>(constructCaught(env, shapeClass, error));
    auto* own = dynamic_cast<ShapeObject*>(constructCaught(env, ownShapeClass(env), error));
    lines.push_back("after: " + describePlaceholder(movie));
    const std::pair<const char*, ShapeObject*> made[] = {{"first", first}, {"second", second}, {"own", own}};
    for (const auto& [name, shape] : made) {
        lines.push_back(std::string(name) + ": " + describeNode(movie, shape));
        const Atom parent = shape ? toplevel->getPublicProperty(shape->atom(), core->internConstantString("parent"))
                                  : undefinedAtom;
        trace(env, std::string(name) + ".parent == null: " + (parent == nullObjectAtom ? "true" : "false"));
    }
    if (first && second)
        lines.push_back(first->node() != second->node() ? "nodes of their own" : "one node");

    if (first) {
        const Atom graphics = toplevel->getPublicProperty(first->atom(), core->internConstantString("graphics"));
        const Atom again = toplevel->getPublicProperty(first->atom(), core->internConstantString("graphics"));
        trace(env, std::string("graphics read twice: ") + (graphics == again ? "one object" : "two objects"));
        auto* drawing = isObject(graphics) ? dynamic_cast<GraphicsObject*>(atomPtr<ScriptObject>(graphics)) : nullptr;
        lines.push_back(drawing && drawing->m_sobject.value() == first->node() ? "graphics on the first's node"
                                                                                : "graphics elsewhere");
    }

    ScriptObject* morph = constructCaught(env, toplevel->getPlayerClass(playerglobal::cid::MorphShape), error);
    trace(env, "new MorphShape(): " + (morph ? std::string("made") : error));
    return undefinedAtom;
}

Atom OwnShape_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

} // namespace ovrik::shapesmovie::compiled
