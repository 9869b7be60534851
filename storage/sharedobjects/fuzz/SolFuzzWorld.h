// The world the shared-object fuzz target and its seed program keep: a player over its
// own collector with a registry and one local object of the name "so" attached to its
// script object, whose data each input replaces.
#pragma once

#include "storage/sharedobjects/SharedObject.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"
#include "net/amf/QKDataParser.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"

#include <memory>
#include <vector>

namespace vello::solfuzz {

struct World {
    World()
    {
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        player = std::make_unique<CorePlayer>(gc.get());
        root = std::make_unique<Gelmo::GCRoot>(gc.get(), &held, sizeof held);
        player->version().setRootSwfVersion(10);
        player->version().setCurrentSwfVersion(10);
        registry = std::make_unique<SharedObjectRegistry>(*player);
        ScriptObject* const scriptObject = player->newScriptObject();
        held.copy(ScriptAtom::fromWord(uintptr_t(scriptObject) | ScriptAtom::kObject));
        object = new SharedObject(*registry);
        object->m_name = "so";
        object->m_kindFlags = SharedObject::kPersistentOnClient | SharedObject::kLocal;
        object->m_scriptObject = scriptObject;
        scriptObject->setType(kSharedObjectType);
        registry->insert(*object);
        object->resetData(true);
    }
    ~World()
    {
        registry.reset();
        held.release();
        root.reset();
        player.reset();
        enter.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
    }

    // The image of the object's data as it stands.
    std::vector<uint8_t> image()
    {
        QKDataParser out;
        bool empty = false;
        const int32_t length = object->writeSolHeader(out, empty);
        return std::vector<uint8_t>(out.buffer(), out.buffer() + length);
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> enter;
    std::unique_ptr<CorePlayer> player;
    std::unique_ptr<Gelmo::GCRoot> root;
    std::unique_ptr<SharedObjectRegistry> registry;
    // The object's script object, counted.
    ScriptAtom held;
    // Owned by the registry's list.
    SharedObject* object = nullptr;
};

} // namespace vello::solfuzz
