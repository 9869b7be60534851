// The native half of vello.net.NetGroup: the class object, which holds the command
// numbers the compiled members pass, and the instance, a bridge object whose hidden
// older-engine object of class "NetGroup" carries the native group (NetGroup.h). The
// class is compiled whole but for its construction, its statistics, the peer id's
// group address, the local coverage and the one `invoke` every compiled member turns
// into a command (api/display-compiled/NetGroupBodies.cpp); `invoke` runs the command
// as operation of the older engine's native 2108 on the hidden object.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/AvmBridgeObject.h"

#include "memory/WriteBarrier.h"
#include "vm/core/ClassClosure.h"

#include <cstdint>

namespace ovrik {

class NetConnectionObject;
class NetGroup;
class NetGroupObject;
class String;

class NetGroupClass : public ClassClosure {
public:
    // Installs native 2108 and the groups' service for the connections.
    explicit NetGroupClass(VTable* cvtable);
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The command numbers, as the class initialiser set them.
    playerglobal::slots::NetGroup_class m_slots;
};

class NetGroupObject : public AvmBridgeObject {
public:
    NetGroupObject(VTable* vtable, ScriptObject* delegate);
    // Drops the hidden object (the bridge's counted peer).
    ~NetGroupObject() override;

    // --- Natives ---

    // TypeError 2007 naming "connection" for none, ArgumentError 2126 when it is not
    // connected, 2129 with the specifier ("null" for none) unless it is an open,
    // established peer-to-peer connection; then the group (`createGroup`).
    void ctor(NetConnectionObject* connection, String* groupspec);
    // Error 2154 without the hidden object; a NetGroupInfo of the group's eight byte
    // rates, zeros without the connection's peer-to-peer side.
    ScriptObject* get_info();
    // The three texts: Error 2154 without the hidden object, ArgumentError 2126 when the
    // connection is not connected; the empty text without the group or the bridge.
    String* convertPeerIDToGroupAddress(String* peerID);
    String* get_localCoverageFrom();
    String* get_localCoverageTo();
    // ArgumentError 2126 or Error 2154 as the group's operation check finds (for every
    // command but 0); then operation `command` of native 2108 on the hidden object with
    // the converted arguments, and its result converted back. Undefined without the
    // hidden object.
    Atom invoke(uint32_t command, const Atom* args, uint32_t count);

    // --- For the group and the tests ---

    // What the constructor does once its checks passed: the hidden object of class
    // "NetGroup" made, then operation 203 of native 2108 with the script object's shell,
    // the hidden object, the connection and the specifier (null for none).
    void createGroup(NetConnectionObject* connection, String* groupspec);
    // The native group the hidden object carries; null before construction and after
    // the group was closed.
    NetGroup* netGroup() const;
    // A call of the hidden object back into script: the object itself as target means
    // the substitute when one is set.
    bool callScriptMethod(const char* name, const vello::ScriptAtom* args, int32_t count, ScriptObject* target,
                          vello::ScriptAtom* result) override;
    ScriptObject* bridgeTarget() const { return m_bridgeTarget; }
    void setBridgeTarget(ScriptObject* target) { m_bridgeTarget = target; }

private:
    // Error 2154 without the hidden object.
    void requireHidden();
    // requireHidden, then ArgumentError 2126 when the group's connection is not
    // connected.
    NetGroup* requireConnectedGroup();

    Gelmo::WriteBarrierRC<ScriptObject> m_bridgeTarget;
};

} // namespace ovrik
