#include "net/amf/AmfValues_p.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/Script3Host.h"

#include "vm/builtins/DataIO.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

#include "memory/SystemAlloc.h"

namespace ovrik::amf {

namespace {

// Texts up to this size are decoded from the stack.
constexpr uint32_t kStackTextBytes = 256;

} // namespace

bool isFunction(PlayerToplevel* toplevel, Atom value)
{
    ClassClosure* functionClass = toplevel->functionClass();
    return isObject(value) && functionClass && AvmCore::istype(value, functionClass->ivtable()->traits());
}

int swfVersion(const PlayerToplevel* toplevel)
{
    return static_cast<PlayerAvmCore*>(toplevel->core())->player()->version().currentSwfVersion();
}

bool isXmlDocument(PlayerToplevel* toplevel, Atom value)
{
    return toplevel->isInstanceOfPlayerClass(value, playerglobal::cid::XMLDocument);
}

String* xmlDocumentText(PlayerToplevel* toplevel, Atom document)
{
    AvmCore* core = toplevel->core();
    return core->atomToString(toplevel->callPublicMethod(document, core->internConstantString("toString"), ""));
}

Atom newXmlDocument(PlayerToplevel* toplevel, String* text)
{
    ScriptObject* document =
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::XMLDocument), "S", text);
    return document ? document->atom() : nullObjectAtom;
}

String* readUtf8(DataInput& input, uint32_t length, bool intern)
{
    input.checkAvailable(length);
    char local[kStackTextBytes];
    Gelmo::SystemBlock<char> block;
    char* text = local;
    if (length > kStackTextBytes) {
        block.reset(static_cast<char*>(Gelmo::systemAlloc(length, Gelmo::AllocFlags::CanFail)));
        if (!block)
            input.throwMemoryError();
        text = block.get();
    }
    input.read(text, length);
    AvmCore* core = input.toplevel()->core();
    String* decoded = intern ? core->internStringUTF8(text, int32_t(length)) : core->newStringUTF8(text, int32_t(length));
    return decoded ? decoded : core->constants().empty;
}

} // namespace ovrik::amf
