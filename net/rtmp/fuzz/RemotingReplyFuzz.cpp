// Arbitrary answers of a remoting packet through a connection's answer parsing and
// routing: the first input byte chooses whether the packet is closing (bit 0) and
// whether a second answer follows at the middle of the rest (bit 1). The connection's
// object has "onStatus", a method "m" and a target path "a/b/c"; responders wait for
// ids 1, 2 and 3. What the answer routes is dropped with the connection.
#include "net/rtmp/FAPPacket.h"
#include "net/rtmp/NetConnectionNatives.h"

#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptServices.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace vello;

void answer(Script2Host&, ScriptObject*, uintptr_t) {}

ScriptAtom word(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

void setMember(CorePlayer& player, ScriptObject* object, const char* name, const ScriptAtom& value)
{
    ScriptAtom key;
    player.scriptNames().makeName(key, name);
    object->setMember(key, value);
    key.release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
        Gelmo::GCAutoEnter entered(&gc);
        {
            CorePlayer player(&gc);
            // The collector's hooks sweep the player's name table, which the answers' names fill,
            // across the collections an input can cause (a started player has them).
            player.attachSupportHooks();
            test::TestSecurityContexts contexts(player);
            SecurityContext* const context = contexts.forUrl("http://h.example/m.swf", 10);
            ScriptObject* held[8] = {};
            Gelmo::GCRoot root(&gc, held, sizeof held);
            const auto made = [&](size_t slot) {
                ScriptObject* const object = ScriptObject::create(player, 8);
                object->setSecurityContext(context);
                Gelmo::RCObject::incrementRefOf(object);
                held[slot] = object;
                return object;
            };
            const auto handler = [&](size_t slot) {
                ScriptObject* const function = makeNativeFunction(player, &answer, 0);
                function->setSecurityContext(context);
                Gelmo::RCObject::incrementRefOf(function);
                held[slot] = function;
                return word(function);
            };
            ScriptObject* const object = made(0);
            ScriptObject* const a = made(1);
            ScriptObject* const b = made(2);
            ScriptObject* const responder = made(3);
            setMember(player, object, "onStatus", handler(4));
            setMember(player, object, "m", handler(5));
            setMember(player, object, "a", word(a));
            setMember(player, a, "b", word(b));
            setMember(player, b, "c", handler(6));
            setMember(player, responder, "onResult", handler(7));
            setMember(player, responder, "onStatus", word(held[7]));
            {
                PlayerNetConnections& list = PlayerNetConnections::of(player);
                auto* const connection = new ScriptNetConnection(player, list);
                connection->setScriptObject(object);
                for (uint32_t id = 1; id <= 3; ++id)
                    connection->addResponder(responder, id);
                auto* const packet = new FAPPacket("http://h.example/gateway", 0);
                connection->pushRemotingPacket(packet);
                if (size >= 1) {
                    const uint8_t mode = data[0];
                    const uint8_t* const answer = data + 1;
                    const int32_t length = int32_t(size - 1);
                    packet->addOutstanding();
                    if (mode & 2)
                        packet->addOutstanding();
                    if (mode & 1)
                        packet->close();
                    const int32_t half = (mode & 2) ? length / 2 : length;
                    packet->appendAnswer(answer, half);
                    const bool gone = connection->processRemotingAnswer(*packet);
                    if (!gone && (mode & 2)) {
                        packet->appendAnswer(answer + half, length - half);
                        connection->processRemotingAnswer(*packet);
                    }
                }
                delete connection;
                list.shutdown();
            }
            player.services().m_rtmpConnections.reset();
            for (ScriptObject*& slot : held) {
                Gelmo::RCObject::decrementRefOf(slot);
                slot = nullptr;
            }
        }
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
