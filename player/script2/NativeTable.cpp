// The native table of the older engine's built-ins, the function objects made for its
// (id, index) pairs, the one body of "ASnative" and "ASconstructor", and the families
// that live with the engine's services: Object and Function (101), the capabilities
// query (11), the security domain rules (12), the Microphone (2104), the player settings
// (2107) and the text renderer settings (2150, 2151).
#include "player/script2/NativeTable.h"

#include "player/script2/MicrophoneNativeEntry.h"
#include "player/script2/Script2Host.h"
#include "player/script2/TextRendererNative.h"

#include "player/core/CString.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContextTable.h"

#include "platform/Assert.h"

#include <array>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace vello {

namespace {

// In table order; the second word is the entry's dispatcher slot.
constexpr NativeDispatchTable::Entry kEntries[] = {
    {101, 0}, {105, 1}, {667, 2}, {104, 3}, {113, 4}, {110, 5},
    {106, 6}, {107, 7}, {250, 8}, {251, 9}, {252, 10}, {253, 11},
    {1999, 12}, {2100, 13}, {2101, 14}, {2108, 15}, {2102, 16}, {2104, 17},
    {2106, 18}, {2107, 19}, {2150, 20}, {2151, 20}, {2200, 21}, {2204, 22},
    {2205, 23}, {13, 24}, {12, 25}, {666, 26}, {901, 27}, {1100, 28},
    {1101, 29}, {1102, 30}, {1103, 31}, {1105, 32}, {1106, 33}, {1107, 34},
    {1108, 35}, {1109, 36}, {1110, 37}, {1111, 38}, {1112, 39}, {2401, 40},
    {2198, 41}, {100, 42}, {1021, 43}, {1066, 44}, {1067, 45}, {103, 46},
    {200, 47}, {102, 48}, {2, 49}, {3, 50}, {1, 51}, {4, 52},
    {9, 53}, {700, 54}, {800, 55}, {900, 56}, {5, 57}, {11, 58},
    {500, 59}, {300, 60}, {301, 61}, {400, 62}, {600, 63}, {112, 64},
    {14, 65}, {15, 66},
};
static_assert(std::size(kEntries) == NativeDispatchTable::kEntryCount);

// Ids of the families here.
constexpr uint32_t kObjectFamily = 101;
constexpr uint32_t kCapabilitiesFamily = 11;
constexpr uint32_t kSecurityFamily = 12;
constexpr uint32_t kMicrophoneFamily = 2104;
constexpr uint32_t kSettingsFamily = 2107;
constexpr uint32_t kTextRendererFamily = 2150;

// Object and Function: method 9 is the constructor of both.
constexpr uint32_t kObjectConstructor = 9;

ScriptAtom objectWord(ScriptObject* object)
{
    return object ? ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject) : ScriptAtom();
}

// An unfilled slot: the result stays undefined.
void leaveUndefined(NativeCallInfo*) {}

// 101: the constructor called as a function gives a new plain object; with new, the
// object the call made is the value.
void objectFamily(NativeCallInfo* call)
{
    if (call->m_index == kObjectConstructor && !call->m_construct)
        call->m_result.assignNewObject(*call->m_player);
}

// 11: the capabilities query fills the object it is called on.
void capabilitiesFamily(NativeCallInfo* call)
{
    if (call->m_index != 0)
        return;
    if (ScriptObject* const target = call->m_player->scriptConversions().toObject(call->m_this))
        call->m_player->capabilitiesQuery(target);
}

// 12: the security domain rules; the operation is the method index, the arguments go
// as texts.
void securityFamily(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    std::vector<std::string> arguments;
    arguments.reserve(size_t(call->m_argc));
    for (int32_t i = 0; i < call->m_argc; ++i) {
        char* const text = player.scriptConversions().toString(call->m_argv[i]);
        arguments.emplace_back(text ? text : "");
        freeCString(text);
    }
    SecurityOperationRecord record;
    record.player = &player;
    record.argc = call->m_argc;
    record.argv = arguments.data();
    record.operation = int32_t(call->m_index);
    runSecurityOperation(record);
    if (const bool* const flag = std::get_if<bool>(&record.result))
        call->m_result.setBoolean(*flag);
    else if (const std::string* const text = std::get_if<std::string>(&record.result))
        call->m_result.setCString(player, text->c_str(), player.version().currentSwfVersion());
}

// 2107: the player settings have nothing to do on this platform.
void settingsFamily(NativeCallInfo*) {}

std::array<NativeDispatcher, NativeDispatchTable::kSlotCount> makeSlots()
{
    std::array<NativeDispatcher, NativeDispatchTable::kSlotCount> slots{};
    slots.fill(&leaveUndefined);
    const auto fill = [&](uint32_t id, NativeDispatcher dispatcher) {
        for (const NativeDispatchTable::Entry& entry : kEntries) {
            if (entry.id == id)
                slots[entry.slot] = dispatcher;
        }
    };
    fill(kObjectFamily, &objectFamily);
    fill(kCapabilitiesFamily, &capabilitiesFamily);
    fill(kSecurityFamily, &securityFamily);
    fill(kMicrophoneFamily, &microphoneDispatcher);
    fill(kSettingsFamily, &settingsFamily);
    fill(kTextRendererFamily, &textRendererNative);
    return slots;
}

// The slots are filled at start-up and when a player makes its members, all on the
// thread that runs the players.
std::array<NativeDispatcher, NativeDispatchTable::kSlotCount>& slots()
{
    static std::array<NativeDispatcher, NativeDispatchTable::kSlotCount> table = makeSlots();
    return table;
}

// An argument as a double: integer and number words directly, anything else converted.
double argumentNumber(Script2Host& player, const ScriptAtom& value)
{
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    if (value.tag() == ScriptAtom::kNumber)
        return value.numberValue();
    return player.scriptConversions().toNumber(value);
}

} // namespace

const NativeDispatchTable::Entry& NativeDispatchTable::entry(size_t position)
{
    TARMO_ASSERT(position < kEntryCount);
    return kEntries[position];
}

NativeDispatcher NativeDispatchTable::dispatcher(size_t position)
{
    return slots()[entry(position).slot];
}

bool NativeDispatchTable::install(uint32_t id, NativeDispatcher dispatcher)
{
    for (const Entry& entry : kEntries) {
        if (entry.id == id) {
            slots()[entry.slot] = dispatcher ? dispatcher : &leaveUndefined;
            return true;
        }
    }
    return false;
}

uint32_t saturatingUint32(double value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= 4294967296.0)
        return UINT32_MAX;
    return uint32_t(value);
}

void nativeFunctionBody(NativeCallInfo* call)
{
    if (call->m_argc != 2)
        return;
    Script2Host& player = *call->m_player;
    const uint32_t id = saturatingUint32(argumentNumber(player, call->m_argv[0]));
    const uint32_t index = saturatingUint32(argumentNumber(player, call->m_argv[1]));
    player.newNativeFunction(id, index, call->m_index == 1, call->m_result);
}

void Script2Host::newNativeFunction(uint32_t id, uint32_t index, bool isConstructor, ScriptAtom& result)
{
    const ScriptNameConstants& names = scriptNames().names();
    // Every entry of the id, the walk going on to the end.
    for (size_t position = 0; position < NativeDispatchTable::kEntryCount; ++position) {
        if (NativeDispatchTable::entry(position).id != id)
            continue;
        result.assignObject(newScriptObject());
        if (result.tag() != ScriptAtom::kObject)
            continue;
        ScriptObject* const function = result.object();
        if (isConstructor) {
            if (ScriptObject* const prototype = newScriptObject()) {
                m_scriptGlobals.setObjectClass(prototype, names.m_nameObjectClass, false);
                prototype->setMember(names.m_nameConstructor, objectWord(function), 3);
                function->setMember(names.m_namePrototype, objectWord(prototype), 3);
            }
        }
        function->setNativeDispatcher(NativeDispatchTable::dispatcher(position));
        function->setNativeData(index);
        m_scriptGlobals.setObjectClass(function, names.m_nameFunctionClass, true);
    }
}

bool Script2Host::setCallDepth(uint32_t depth)
{
    if (depth >= m_scriptRun.m_maxActionDepth) {
        noteScriptProblem(ScriptRunState::kProblemRecursionLimit);
        return false;
    }
    m_scriptRun.m_actionDepth = uint16_t(depth);
    return true;
}

} // namespace vello
