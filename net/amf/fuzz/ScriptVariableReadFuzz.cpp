// script_variable_read_fuzz: arbitrary bytes read as the older engine's values, one after
// another while bytes remain, by the reader the first byte chooses: a plain parser
// without or with strict arrays, or a bridge whose target uses AMF3 (any object) or AMF0
// (a SharedObject of encoding 0). Every value read is written again by the matching
// writer and that is read back. A read sets the error flag or reports its script errors
// as uncaught; it must never touch memory outside the data, allocate for a count the
// data cannot hold or recurse without bound, which the sanitizers and the fuzzer's
// limits watch.
#include "net/amf/ScriptVariableBridges.h"
#include "net/amf/fuzz/AmfFuzzWorld.h"
#include "vm/builtins/fuzz/FuzzWorld.h"

#include "api/net/SharedObjectObject.h"
#include "avm1/builtins/DateNatives.h"
#include "player/objects/ScriptObject.h"

namespace {

using namespace ovrik;

// Values per input: more add time, not paths.
constexpr int kMaxValues = 16;

// The targets the bridges are made for, once per world.
struct Targets {
    explicit Targets(amffuzz::World& world)
    {
        world.run([&] {
            PlayerToplevel* const toplevel = world.held.toplevel;
            amf3 = toplevel->objectClass()->createInstance();
            auto* const shared = static_cast<SharedObjectObject*>(world.core->constructNative(
                toplevel, toplevel->getPlayerClass(amffuzz::pg::cid::SharedObject), ""));
            vello::ScriptObject* const peer = world.player->newScriptObject();
            peer->setAs3Peer(shared);
            shared->setPeer(peer);
            shared->setObjectEncodingField(0);
            amf0 = shared;
        });
        root = std::make_unique<Gelmo::GCRoot>(world.gc.get(), this, sizeof *this);
        Gelmo::RCObject::incrementRefOf(amf3);
        Gelmo::RCObject::incrementRefOf(amf0);
    }
    // Before the world at exit: the shared object lets go of its peer while both live,
    // as a player's teardown has it.
    ~Targets() { amf0->setPeer(nullptr); }

    ScriptObject* amf3 = nullptr;
    SharedObjectObject* amf0 = nullptr;
    std::unique_ptr<Gelmo::GCRoot> root;
};

__attribute__((noinline)) void readAll(amffuzz::World& world, Targets& targets, const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const uint8_t mode = data[0] & 3;
    const bool strictArrays = mode == 1;
    ScriptObject* const target = mode == 2 ? targets.amf3 : mode == 3 ? targets.amf0 : nullptr;
    world.run([&] {
        ScriptVariableParserPtr reader(target, data + 1, int32_t(size - 1), *world.player, strictArrays);
        for (int count = 0; count < kMaxValues && reader->position() < reader->size() && !reader->error(); ++count) {
            const int32_t before = reader->position();
            vello::ScriptVariable value;
            reader->serializeAtom(value, false);
            amffuzz::require(reader->error() || reader->position() > before);
            if (reader->error())
                break;
            ScriptVariableParserPtr writer(*world.player, target, strictArrays);
            writer->writeValue(value, true);
            ScriptVariableParserPtr again(target, writer->buffer(), writer->position(), *world.player, strictArrays);
            vello::ScriptVariable copy;
            again->readValue(copy, true);
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Dates read are made by the engine's Date, installed before the player's globals.
    static const bool datesInstalled = (vello::installDateNatives(), true);
    (void)datesInstalled;
    amffuzz::World& world = fuzz::persistentWorld<amffuzz::World>();
    static Targets targets(world);
    readAll(world, targets, data, size);
    world.gc->collect();
    return 0;
}
