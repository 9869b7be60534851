#include "player/script2/ScriptNameServices.h"

#include "player/core/PlayerConversions.h"
#include "player/core/StringRep16.h"
#include "player/core/Text16.h"
#include "player/display/ActionContext.h"
#include "player/display/SObject.h"
#include "player/script2/Script2Host.h"
#include "player/script2/NumberToText.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"

#include <string>

namespace vello {

void numberToStringAtom(ScriptAtom& out, Script2Host& player, double value)
{
    char16_t text[kNumberTextUnits];
    numberToText(value, text, 0, 15);
    ScriptAtom name;
    internText16(name, player, text);
    out.setStringRep(name.stringRep());
}

void assignInstanceName(Script2Host& player, SObject* object, Script2Host& namePlayer)
{
    const std::string text = "instance" + std::to_string(player.scriptNames().nextInstanceNumber());
    ScriptAtom name;
    namePlayer.scriptNames().makeName(name, text.c_str());
    if (!(object->name == name))
        object->name.assignWithBarrier(object->gc(), object, name);
    object->flags |= kNodeAutoNamed;
}

bool sameName(const ScriptAtom& a, const ScriptAtom& b, bool strict)
{
    if (a.word() == b.word())
        return true;
    if (strict || a.tag() != ScriptAtom::kName || b.tag() != ScriptAtom::kName || !a.pointer() || !b.pointer())
        return false;
    return a.stringRep()->lowerName() == b.stringRep()->lowerName();
}

bool runsSwf4Code(const Script2Host& player)
{
    const ActionContext* const running = player.scriptRun().actionContext();
    return running && running->m_pathSyntax;
}

int32_t splitVariablePath(Script2Host& player, const ScriptAtom& name)
{
    StringRep16* const text = name.stringRep();
    if (!text || text->isEmpty())
        return -1;
    const char16_t* units = text->buffer();
    const ActionContext* context = player.scriptRun().actionContext();
    if (context && context->m_pathSyntax) {
        const char16_t* dot = findLastOf2_16('.', '.', units);
        if (dot) {
            const ScriptNameConstants& names = player.scriptNames().names();
            for (const ScriptAtom* suffix : {&names.m_nameScroll, &names.m_nameMaxscroll}) {
                const char16_t* expected = suffix->stringRep()->buffer();
                const int32_t length = suffix->stringRep()->length();
                const bool same = player.version().rootCaseSensitive() ? compareUnits16(dot + 1, expected) == 0
                                                             : stringLength16(dot + 1) == length && compareUnitsNoCase16N(dot + 1, expected, length) == 0;
                if (same)
                    return int32_t(dot - units);
            }
        }
        const char16_t* colon = findLastOf2_16(':', ':', units);
        return colon ? int32_t(colon - units) : -1;
    }
    const char16_t* separator = findLastOf2_16(':', '.', units);
    return separator ? int32_t(separator - units) : -1;
}

void buildArgumentsObject(Script2Host& player, ActionContext* context, ScriptAtom& out)
{
    out.assignNewArray(player);
    ScriptObject* const array = out.object();
    const ScriptNameConstants& names = player.scriptNames().names();
    ScriptAtom callee;
    callee.assignObject(context->m_function);
    array->setMember(names.m_nameCallee, callee, 3);
    callee.release();
    ScriptAtom caller;
    if (context->previous && context->previous->m_function)
        caller.assignObject(context->previous->m_function);
    else
        caller.setNull();
    array->setMember(names.m_nameCaller, caller, 3);
    caller.release();
    for (int32_t i = 0; i < context->m_argumentCount; ++i)
        appendElement(player, array, context->m_arguments[i]);
}

void argumentsGetter(Script2Host& player, int kind, const ScriptAtom& value, ScriptAtom& output)
{
    ActionContext* const context = player.scriptRun().actionContext();
    if (!context)
        return;
    if (kind == 1) {
        context->m_argumentsValue = value;
    } else if (kind == 0 && (context->m_argumentsValue.isUndefined() || context->m_argumentsValue.isNull())) {
        buildArgumentsObject(player, context, context->m_argumentsValue);
    }
    output = context->m_argumentsValue;
}

void defineNativeMember(Script2Host& player, const ScriptAtom& target, const char* name,
    void (*function)(Script2Host&, ScriptObject*, uintptr_t), uintptr_t data)
{
    ScriptObject* const object = player.scriptConversions().toObject(target);
    ScriptAtom member;
    member.setNewObject(player);
    ScriptObjectNativeRecord* const native = member.object()->ownNativeRecord();
    native->m_function = function;
    native->m_nativeData = data;
    if (object) {
        ScriptAtom memberName;
        player.scriptNames().makeName(memberName, name);
        object->setMember(memberName, member);
    }
}

} // namespace vello
