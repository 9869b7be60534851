#include "api/net/rtmfp/NetGroupObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/AvmValueBridge.h"
#include "api/net/NetBridge.h"
#include "api/net/NetConnectionObject.h"
#include "api/net/rtmfp/NetGroup.h"

#include "net/rtmfp/platform/GroupRequests.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <iterator>
#include <string>
#include <vector>

namespace ovrik {

namespace {

namespace cid = playerglobal::cid;

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

String* stringOf(AvmCore* core, const std::string& text)
{
    return core->newStringUTF8(text.c_str(), int32_t(text.size()));
}

} // namespace

NetGroupClass::NetGroupClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    installNetGroupNatives();
}

ScriptObject* NetGroupClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) NetGroupObject(ivtable, prototype);
}

NetGroupObject::NetGroupObject(VTable* vtable, ScriptObject* delegate)
    : AvmBridgeObject(vtable, delegate)
{
}

NetGroupObject::~NetGroupObject()
{
    m_bridgeTarget = nullptr;
}

NetGroup* NetGroupObject::netGroup() const
{
    return NetGroup::of(peer());
}

void NetGroupObject::requireHidden()
{
    if (!peer())
        ErrorClass::throwError(toplevel()->errorClass(), errors::kInvalidNetStream);
}

NetGroup* NetGroupObject::requireConnectedGroup()
{
    requireHidden();
    NetGroup* const group = netGroup();
    vello::ScriptNetConnection* const connection = group ? group->connection() : nullptr;
    if (connection && !connection->isConnected())
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kNetConnectionNotConnected);
    return group;
}

void NetGroupObject::ctor(NetConnectionObject* connection, String* groupspec)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    toplevel->checkNull(connection, "connection");
    if (!connection->isConnected())
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kNetConnectionNotConnected);
    if (!isRtmfpEstablished(connection->coreConnection()))
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kConnectionFailed,
                               groupspec ? groupspec : core()->newStringLatin1("null"));
    createGroup(connection, groupspec);
}

void NetGroupObject::createGroup(NetConnectionObject* connection, String* groupspec)
{
    if (connection)
        constructHidden(this, "NetGroup", kNetGroupClassNumber, groupop::kCreate, connection->atom(),
                        groupspec ? stringAtom(groupspec) : nullObjectAtom);
}

ScriptObject* NetGroupObject::get_info()
{
    requireHidden();
    double rates[8] = {};
    if (NetGroup* const group = netGroup())
        group->getInfo(rates);
    constexpr size_t kCount = std::size(rates);
    Atom argv[kCount + 1] = {};
    for (size_t i = 0; i < kCount; ++i)
        argv[i + 1] = core()->doubleToAtom(rates[i]);
    ClassClosure* const records = toplevelOf(this)->getPlayerClass(cid::NetGroupInfo);
    const Atom made = records->construct(int32_t(kCount), argv);
    return isObject(made) ? reinterpret_cast<ScriptObject*>(atomPtrBits(made)) : nullptr;
}

String* NetGroupObject::convertPeerIDToGroupAddress(String* peerID)
{
    NetGroup* const group = requireConnectedGroup();
    vello::rtmfp::GroupRequests* const bridge = group ? group->requests() : nullptr;
    if (!bridge)
        return core()->strings().emptyString();
    const Utf8StringHolder text(peerID);
    return stringOf(core(), bridge->convertPeerIDToGroupAddress(group->joinedGroup(), peerID ? text.c_str() : nullptr));
}

String* NetGroupObject::get_localCoverageFrom()
{
    NetGroup* const group = requireConnectedGroup();
    vello::rtmfp::GroupRequests* const bridge = group ? group->requests() : nullptr;
    return bridge ? stringOf(core(), bridge->localCoverageFrom(*group)) : core()->strings().emptyString();
}

String* NetGroupObject::get_localCoverageTo()
{
    NetGroup* const group = requireConnectedGroup();
    vello::rtmfp::GroupRequests* const bridge = group ? group->requests() : nullptr;
    return bridge ? stringOf(core(), bridge->localCoverageTo(*group)) : core()->strings().emptyString();
}

Atom NetGroupObject::invoke(uint32_t command, const Atom* args, uint32_t count)
{
    if (NetGroup* const group = netGroup()) {
        switch (checkGroupOperation(*group, command)) {
        case errors::kNetConnectionNotConnected:
            ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kNetConnectionNotConnected);
            break;
        case errors::kInvalidNetStream:
            ErrorClass::throwError(toplevel()->errorClass(), errors::kInvalidNetStream);
            break;
        default: break;
        }
    }
    return invokeBridged(this, command, args, count);
}

bool NetGroupObject::callScriptMethod(const char* name, const vello::ScriptAtom* args, int32_t count,
                                      ScriptObject* target, vello::ScriptAtom* result)
{
    if ((!target || target == this) && m_bridgeTarget)
        target = m_bridgeTarget;
    return AvmBridgeObject::callScriptMethod(name, args, count, target, result);
}

} // namespace ovrik
