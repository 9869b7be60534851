// A player over its own collector, entered for the length of a test, for the display
// list's nodes and lists.
#pragma once

#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/core/VelloString.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"
#include "memory/SystemAlloc.h"
#include "testsupport/ProcessHeapTest.h"

#include <memory>
#include <vector>

namespace vello::test {

template <class Player>
class PlayerDisplayTest : public ProcessHeapTest {
protected:
    PlayerDisplayTest()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<Player>(m_gc.get());
        m_entered = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
    }
    ~PlayerDisplayTest() override
    {
        for (SCharacter* record : m_characters)
            Gelmo::systemFree(record);
        m_entered.reset();
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
    }

    Gelmo::GC* gc() { return m_gc.get(); }
    Player& player() { return *m_player; }

    SObject* newNode()
    {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(nullptr);
        return node;
    }
    // A node showing a character record of `type`, freed with the test.
    SObject* typed(CharacterType type)
    {
        SCharacter* const record = allocCharacter(1, nullptr);
        m_characters.push_back(record);
        record->type = type;
        SObject* const node = newNode();
        node->setCharacter(record);
        return node;
    }
    // Links `child` as the first child of `parent`.
    static void adopt(SObject* parent, SObject* child)
    {
        child->parent = parent;
        child->nextSibling = parent->firstChild.value();
        parent->firstChild = child;
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<Player> m_player;
    std::unique_ptr<Gelmo::GCAutoEnter> m_entered;
    std::vector<SCharacter*> m_characters;
};

using DisplayTest = PlayerDisplayTest<CorePlayer>;

} // namespace vello::test
