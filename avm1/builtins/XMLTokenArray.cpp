// The XML token array (id 300) of the native table.
#include "avm1/builtins/XMLTokenArray.h"

#include "player/core/CString.h"
#include "player/core/XmlTokenizer.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/Script2Host.h"

#include "net/http/security/SecurityScopes.h"

namespace vello {

namespace {

constexpr uint32_t kTokenArrayFamily = 300;

ScriptAtom objectValue(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

void setText(Script2Host& player, ScriptObject* object, const char* name, const char* text, int version)
{
    ScriptAtom value;
    value.setCString(player, text ? text : "", version);
    object->setMemberByName(name, value, 0);
}

} // namespace

void xmlTokenArrayNative(NativeCallInfo* call)
{
    if (call->m_argc != 3 || call->m_argv[1].unboxed().tag() != ScriptAtom::kObject)
        return;
    auto& player = static_cast<CorePlayer&>(*call->m_player);
    ScriptObject* const output = call->m_argv[1].unboxed().object();
    const bool ignoreWhite = player.scriptConversions().toBoolean(call->m_argv[2]);
    const ScriptAtom self = call->m_this.unboxed();
    const StrictModeManager scope(player, self.tag() == ScriptAtom::kObject ? self.object()->securityContext() : nullptr);
    const int version = player.version().currentSwfVersion();
    const bool codePage = player.intakeHost() && player.intakeHost()->useCodePage;

    const OwnedCString text(player.scriptConversions().toString(call->m_argv[0]));
    XmlTokenizer tokenizer;
    tokenizer.init(text.get() ? text.get() : "", version, codePage, false, ignoreWhite);
    XmlTag tag;
    int32_t result = XmlResult::kToken;
    int32_t index = 0;
    while ((result = tokenizer.next(tag, kPlayerEntityTable)) == XmlResult::kToken) {
        ScriptObject* const token = player.newScriptObject();
        ScriptAtom key;
        ScriptAtom position;
        position.setInt(index++, player);
        player.scriptConversions().toName(key, position);
        output->setMember(key, objectValue(token));
        token->setNumberMemberByName("type", double(int32_t(tag.m_type)));
        setText(player, token, "value", tag.m_text, version);
        token->setBooleanMemberByName("empty", tag.m_selfClosing);
        ScriptObject* const attributes = player.newScriptObject();
        token->setMemberByName("attrs", objectValue(attributes), 0);
        for (const XmlAttribute* attribute = tag.m_attributes.get(); attribute; attribute = attribute->m_next.get())
            setText(player, attributes, attribute->m_name.get(), attribute->m_value.get(), version);
    }
    call->m_result.assignNumber(player, result == XmlResult::kEnd ? 0 : result);
}

void installXMLTokenArray()
{
    NativeDispatchTable::install(kTokenArrayFamily, &xmlTokenArrayNative);
}

} // namespace vello
