// Arbitrary command messages from the server through a connection's command handling:
// each record of the input is a type byte (even: 20, odd: 17), a length byte and that
// many payload bytes (fewer at the end). The connection's object has "onStatus", a
// method "m" and a target path "a/b/c"; responders wait for ids 2 and 3. The records are
// handled over as many frames as they take, the messages the connection answers with
// are dropped with it.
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
                connection->addResponder(responder, 2);
                connection->addResponder(responder, 3);
                RtmpMessageQueue& queue = connection->messageQueue();
                size_t at = 0;
                int records = 0;
                while (at + 2 <= size) {
                    const uint8_t type = (data[at] & 1) ? 17 : 20;
                    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
                    queue.postIncoming(makeRtmpMessage(queue, type, data + at + 2, uint32_t(length), 0));
                    at += 2 + length;
                    ++records;
                }
                // A bad message ends a frame's handling: one frame per record at most.
                for (int frame = 0; frame <= records && queue.incomingCount() > 0; ++frame)
                    connection->processCommands();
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
