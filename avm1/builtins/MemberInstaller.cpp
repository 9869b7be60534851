// The member installer (id 4) and the attribute flags (id 1) of the native table.
#include "avm1/builtins/MemberInstaller.h"

#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vello {

namespace {

constexpr uint32_t kAttributeFlagsFamily = 1;
constexpr uint32_t kMemberInstallerFamily = 4;
// The installer's method index that installs getter/setter properties.
constexpr uint32_t kPropertyMode = 1;

// A name's version prefix: the flags it gives and how many characters it takes.
struct VersionPrefix {
    uint16_t flags = 0;
    size_t length = 0;
};

VersionPrefix versionPrefixOf(std::string_view name)
{
    if (name.empty())
        return {};
    switch (name[0]) {
    case '6':
        return {0x80, 1};
    case '7':
        return {0x400, 1};
    case '8':
        return {0x1000, 1};
    case '9':
        return {0x2000, 1};
    case '1':
        if (name.size() > 1 && name[1] == '0')
            return {0x4000, 2};
        return {};
    default:
        return {};
    }
}

// An argument as an integer: integer words as they are, anything else through a number
// and ToUint32.
uint32_t integerOf(Script2Host& player, const ScriptAtom& value)
{
    if (value.tag() == ScriptAtom::kInteger)
        return uint32_t(value.intValue());
    return CorePlayer::toUint32(player.scriptConversions().toNumber(value));
}

// The pieces of a text split at every ",", neither trimmed nor dropped when empty.
std::vector<std::string> splitAtCommas(Script2Host& player, const ScriptAtom& value)
{
    char* const text = player.scriptConversions().toString(value);
    std::vector<std::string> pieces;
    std::string_view rest = text ? text : "";
    for (;;) {
        const size_t comma = rest.find(',');
        pieces.emplace_back(rest.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    freeCString(text);
    return pieces;
}

ScriptAtom nameKey(Script2Host& player, const std::string& text)
{
    ScriptAtom key;
    player.scriptNames().makeName(key, text.c_str());
    return key;
}

} // namespace

void memberInstallerNative(NativeCallInfo* call)
{
    if (call->m_argc < 3)
        return;
    Script2Host& player = *call->m_player;
    ScriptObject* const object = player.scriptConversions().toObject(call->m_argv[0]);
    if (!object)
        return;
    const uint32_t id = integerOf(player, call->m_argv[1]);
    uint32_t index = call->m_argc > 3 ? integerOf(player, call->m_argv[3]) : 0;
    const bool properties = call->m_index == kPropertyMode;
    for (const std::string& listed : splitAtCommas(player, call->m_argv[2])) {
        const VersionPrefix prefix = versionPrefixOf(listed);
        const ScriptAtom key = nameKey(player, listed.substr(prefix.length));
        if (properties) {
            ScriptAtom getter;
            ScriptAtom setter;
            player.newNativeFunction(id, index, false, getter);
            player.newNativeFunction(id, index + 1, false, setter);
            object->addProperty(key, getter, setter, prefix.flags);
            getter.release();
            setter.release();
            index += 2;
        } else {
            ScriptAtom function;
            player.newNativeFunction(id, index, false, function);
            object->setMember(key, function, prefix.flags);
            function.release();
            index += 1;
        }
    }
}

void attributeFlagsNative(NativeCallInfo* call)
{
    if (call->m_argc < 3)
        return;
    Script2Host& player = *call->m_player;
    ScriptObject* const object = player.scriptConversions().toObject(call->m_argv[0]);
    if (!object)
        return;
    const uint16_t set = uint16_t(integerOf(player, call->m_argv[2]));
    const uint16_t clear = call->m_argc > 3 ? uint16_t(integerOf(player, call->m_argv[3])) : 0;
    if (set == 0 && clear == 0) {
        object->setLength(0, true);
        return;
    }
    const auto change = [&](ScriptProperty& member) {
        member.clearFlags(clear);
        member.setFlags(set);
    };
    if (call->m_argv[1].isNull()) {
        for (int32_t i = 0; i < object->recordCount(); ++i) {
            if (object->records()[i].name())
                change(object->records()[i]);
        }
        return;
    }
    for (const std::string& listed : splitAtCommas(player, call->m_argv[1])) {
        if (ScriptProperty* const member = object->findMember(nameKey(player, listed)))
            change(*member);
    }
}

void installMemberInstaller()
{
    NativeDispatchTable::install(kMemberInstallerFamily, &memberInstallerNative);
    NativeDispatchTable::install(kAttributeFlagsFamily, &attributeFlagsNative);
}

} // namespace vello
