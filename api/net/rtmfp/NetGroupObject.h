// The native half of vello.net.NetGroup: the class object, which holds the command
// numbers the compiled members pass, and the instance, whose natives reach the group.
// The class is compiled whole but for its construction, its statistics, the peer id's
// group address, the local coverage and the one `invoke` every compiled member turns
// into a command (api/display-compiled/NetGroupBodies.cpp).
//
// stand-in: the group itself comes with the peer-to-peer group's join and its request
// bridge; until then the constructor joins nothing, `info` answers null, the texts are
// empty and `invoke` hands its command to the recorder a test installs.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/EventDispatcherObject.h"

#include "vm/core/ClassClosure.h"

#include <cstdint>

namespace ovrik {

class NetConnectionObject;
class NetGroupObject;
class String;

class NetGroupClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The command numbers, as the class initialiser set them.
    playerglobal::slots::NetGroup_class m_slots;
};

class NetGroupObject : public EventDispatcherObject {
public:
    NetGroupObject(VTable* vtable, ScriptObject* delegate);

    // --- Natives ---

    // stand-in: checks and joins nothing yet.
    void ctor(NetConnectionObject* connection, String* groupspec);
    // stand-in: null until the group keeps its statistics.
    ScriptObject* get_info();
    // stand-in: the empty text.
    String* convertPeerIDToGroupAddress(String* peerID);
    // stand-in: the empty text.
    String* get_localCoverageFrom();
    // stand-in: the empty text.
    String* get_localCoverageTo();
    // stand-in: command `command` with its arguments goes to the installed recorder,
    // whose value it answers; undefined without one.
    Atom invoke(uint32_t command, const Atom* args, uint32_t count);

    // stand-in: what `invoke` hands its commands to until the group's command set exists
    // (a test's recorder); null removes it.
    using CommandRecorder = Atom (*)(void* context, NetGroupObject* group, uint32_t command, const Atom* args,
                                     uint32_t count);
    static void setCommandRecorder(CommandRecorder recorder, void* context);
};

} // namespace ovrik
