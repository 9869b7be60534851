// Native 2108: a NetGroup's operations by number. The constructor (203) makes the
// native group of a script object, puts it on its connection's list and joins; every
// other operation needs a hidden object that carries a group (kind 41) and runs the
// connection's request for it, or answers that request's default without the
// connection's peer-to-peer side.
#include "api/net/rtmfp/NetGroup.h"

#include "api/net/rtmfp/NetGroupObject.h"

#include "memory/CriticalSection.h"
#include "net/amf/ScriptVariableBridges.h"
#include "net/amf/ScriptVariableParser.h"
#include "net/rtmfp/groups/GroupSpecifier.h"
#include "net/rtmfp/platform/GroupRequests.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/core/CString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace ovrik {

namespace {

vello::ScriptObject* objectOf(const vello::ScriptAtom& value)
{
    const vello::ScriptAtom plain = value.unboxed();
    return plain.tag() == vello::ScriptAtom::kObject ? plain.object() : nullptr;
}

bool isString(const vello::ScriptAtom& value)
{
    const vello::ScriptAtom plain = value.unboxed();
    return (plain.tag() == vello::ScriptAtom::kString || plain.tag() == vello::ScriptAtom::kName) && plain.pointer();
}

// A text argument: null and undefined pass as absent; anything else its text.
struct TextArgument {
    explicit TextArgument(const vello::ScriptAtom* value)
    {
        if (!value)
            return;
        const vello::ScriptAtom plain = value->unboxed();
        if (plain.isNull() || plain.isUndefined())
            return;
        m_text.reset(plain.toCString());
        m_present = m_text != nullptr;
    }
    const char* get() const { return m_present ? m_text.get() : nullptr; }

    vello::OwnedCString m_text;
    bool m_present = false;
};

// A message or object in the connection's own encoding of its messages.
std::vector<uint8_t> serialise(vello::CorePlayer& player, vello::ScriptNetConnection& connection,
                               const vello::ScriptAtom* value)
{
    ScriptVariableParserPtr writer(player, static_cast<ScriptObject*>(connection.as3Object()), false);
    vello::ScriptVariable variable;
    if (value)
        variable.m_value.copy(*value);
    writer->writeValue(variable, false);
    std::vector<uint8_t> bytes;
    if (writer->position() > 0)
        bytes.assign(writer->buffer(), writer->buffer() + writer->position());
    writer->releaseReferences();
    return bytes;
}

// An index: integers and doubles truncated to an unsigned 64-bit integer (negative
// values and NaN give 0, values of 2^64 or more the largest).
uint64_t indexOf(const vello::ScriptAtom& value)
{
    const vello::ScriptAtom plain = value.unboxed();
    if (plain.tag() == vello::ScriptAtom::kInteger)
        return plain.intValue() < 0 ? 0 : uint64_t(plain.intValue());
    if (plain.tag() != vello::ScriptAtom::kNumber)
        return 0;
    const double number = plain.numberValue();
    if (!(number > 0))
        return 0;
    if (number >= 18446744073709551616.0)
        return UINT64_MAX;
    return uint64_t(std::trunc(number));
}

int32_t intOf(const vello::ScriptAtom& value)
{
    const vello::ScriptAtom plain = value.unboxed();
    if (plain.tag() == vello::ScriptAtom::kInteger)
        return plain.intValue();
    if (plain.tag() == vello::ScriptAtom::kNumber && std::isfinite(plain.numberValue()))
        return int32_t(int64_t(std::trunc(plain.numberValue())));
    return 0;
}

void answerText(vello::CorePlayer& player, vello::NativeCallInfo& call, const std::string& text)
{
    call.m_result.setCString(player, text.c_str(), player.version().currentSwfVersion());
}

// Operation 203: the group of the script object whose shell is the first argument.
void create(vello::CorePlayer& player, vello::NativeCallInfo& call)
{
    const vello::ScriptAtom* const args = call.m_argv;
    const int32_t argc = call.m_argc;
    vello::ScriptObject* const first = argc >= 1 ? objectOf(args[0]) : nullptr;
    // Only the script object's construction makes a group: the older engine's own
    // construction (the connection first) has no object to report to.
    if (!first || first->type() != vello::ScriptObject::kTypeAS3Peer || argc < 3)
        return;
    auto* const object = dynamic_cast<NetGroupObject*>(static_cast<ScriptObject*>(vello::as3PeerOf(first)));
    vello::ScriptObject* const hidden = objectOf(args[1]);
    vello::ScriptNetConnection* const connection = vello::scriptConnectionOf(objectOf(args[2]));
    if (!object || !hidden || !connection || NetGroup::of(hidden))
        return;
    NetGroupPlus* const group = NetGroupPlus::create(player, *connection, object, first);
    if (!group)
        return;
    group->attach(hidden);

    Gelmo::CriticalSectionGuard guard(connection->groupLock());
    NetGroup::add(*connection, group);
    hidden->setType(kNetGroupObjectKind);
    const vello::CoreGlobals* const globals = player.peerToPeerConfiguration();
    if ((globals && globals->rtmfpP2PDisable) || argc < 4)
        return;
    if (!isString(args[3]))
        return;
    const vello::OwnedCString specifier(args[3].unboxed().toUTF8CString());
    const std::string text = specifier ? specifier.get() : "";
    group->setTarget(text);
    const uintptr_t value = group->statusValue();
    if (text.size() < 2 || (text[0] != 'G' && text[0] != 'g') || text[1] != ':') {
        connection->queueStatusEvent("NetGroup.Connect.Failed", "error", &value);
        return;
    }
    if (RTMFP::checkGroupSpecifier(text.c_str()) == 1) {
        bool rejected = false;
        const int32_t answer = queryPeerToPeerPermission(player, connection->scriptObject(), 1, &rejected);
        if (rejected)
            connection->queueStatusEvent("NetGroup.Connect.Rejected", "error", &value);
        if (answer != 0)
            return;
    }
    if (vello::rtmfp::GroupRequests* const bridge = group->requests())
        group->setJoinedGroup(bridge->joinGroup(text.c_str(), *group));
}

// Whether the call has exactly one argument and it is a string.
bool oneString(const vello::NativeCallInfo& call)
{
    return call.m_argc == 1 && isString(call.m_argv[0]);
}

void operate(vello::CorePlayer& player, vello::NativeCallInfo& call, NetGroup& group)
{
    const uint32_t index = call.m_index;
    const vello::ScriptAtom* const args = call.m_argv;
    const int32_t argc = call.m_argc;
    const auto arg = [&](int32_t i) -> const vello::ScriptAtom* { return i < argc ? &args[i] : nullptr; };

    if (index == groupop::kClose) {
        if (group.inCallback())
            group.requestClose();
        else
            group.leave();
        return;
    }
    vello::ScriptNetConnection* const connection = group.connection();
    vello::rtmfp::GroupRequests* const bridge = group.requests();
    const auto bytesOf = [&](int32_t i) {
        return connection ? serialise(player, *connection, arg(i)) : std::vector<uint8_t>();
    };
    switch (index) {
    case groupop::kPost: {
        const std::vector<uint8_t> bytes = bytesOf(0);
        const std::string id = messageIdOf(bytes.data(), bytes.size());
        if (bridge && bridge->post(group, bytes.data(), uint32_t(bytes.size())))
            answerText(player, call, id);
        else
            call.m_result.setNull();
        return;
    }
    case groupop::kSendToNearest: {
        const std::vector<uint8_t> bytes = bytesOf(0);
        const TextArgument address(arg(1));
        const TextArgument start(arg(2));
        const TextArgument end(arg(3));
        answerText(player, call,
                   bridge ? bridge->sendToNearest(group, bytes.data(), uint32_t(bytes.size()), address.get(),
                                                  start.get(), end.get())
                          : std::string());
        return;
    }
    case groupop::kSendToNeighbor: {
        const std::vector<uint8_t> bytes = bytesOf(0);
        const TextArgument mode(arg(1));
        answerText(player, call,
                   bridge ? bridge->sendToNeighbor(group, bytes.data(), uint32_t(bytes.size()), mode.get())
                          : std::string());
        return;
    }
    case groupop::kGetReceiveMode:
        answerText(player, call, bridge ? bridge->receiveMode(group) : std::string());
        return;
    case groupop::kSetReceiveMode:
        if (oneString(call) && bridge) {
            const TextArgument mode(arg(0));
            bridge->setReceiveMode(group, mode.get());
        }
        return;
    case groupop::kGetEstimatedMemberCount:
        call.m_result.setNumber(player, bridge ? double(bridge->estimatedMemberCount(group)) : 0.0);
        return;
    case groupop::kGetNeighborCount:
        call.m_result.setNumber(player, bridge ? double(bridge->neighborCount(group)) : 0.0);
        return;
    case groupop::kGetLocalCoverageFrom:
        answerText(player, call, bridge ? bridge->localCoverageFrom(group) : std::string());
        return;
    case groupop::kGetLocalCoverageTo:
        answerText(player, call, bridge ? bridge->localCoverageTo(group) : std::string());
        return;
    case groupop::kGetReplicationStrategy:
        answerText(player, call, bridge ? bridge->replicationStrategy(group) : std::string());
        return;
    case groupop::kSetReplicationStrategy:
        if (oneString(call) && bridge) {
            const TextArgument strategy(arg(0));
            bridge->setReplicationStrategy(group, strategy.get());
        }
        return;
    case groupop::kUpdateHaveBlocks:
    case groupop::kUpdateWantBlocks: {
        if (!bridge)
            return;
        const bool add = arg(0) && arg(0)->unboxed().word() == vello::ScriptAtom::kTrue;
        const uint64_t first = arg(1) ? indexOf(*arg(1)) : 0;
        const uint64_t last = arg(2) ? indexOf(*arg(2)) : 0;
        if (index == groupop::kUpdateHaveBlocks)
            bridge->updateHaveObjects(group, first, last, add);
        else
            bridge->updateWantObjects(group, first, last, add);
        return;
    }
    case groupop::kWriteRequestedBlock: {
        if (!bridge)
            return;
        const std::vector<uint8_t> bytes = bytesOf(1);
        bridge->writeRequestedObject(group, arg(0) ? intOf(*arg(0)) : 0, bytes.data(), uint32_t(bytes.size()));
        return;
    }
    case groupop::kDenyRequestedBlock:
        if (bridge)
            bridge->denyRequestedObject(group, arg(0) ? intOf(*arg(0)) : 0);
        return;
    case groupop::kAddNeighbor:
    case groupop::kAddMemberHint: {
        if (!oneString(call))
            return;
        const TextArgument peer(arg(0));
        bool added = false;
        if (bridge)
            added = index == groupop::kAddNeighbor ? bridge->addNeighbor(group, peer.get())
                                                   : bridge->addMemberHint(group, peer.get());
        call.m_result.setBoolean(added);
        return;
    }
    default: return;
    }
}

} // namespace

void netGroupNative(vello::NativeCallInfo* call)
{
    auto& player = static_cast<vello::CorePlayer&>(*call->m_player);
    if (call->m_index == groupop::kCreate) {
        create(player, *call);
        return;
    }
    // An object without a group (made by the older engine's code, or closed) answers
    // undefined and changes nothing.
    NetGroup* const group = NetGroup::of(objectOf(call->m_this));
    if (!group || checkGroupOperation(*group, call->m_index) != 0)
        return;
    operate(player, *call, *group);
}

} // namespace ovrik
