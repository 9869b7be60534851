// The fixed tree the target-path fuzzer resolves over, and its seeds are written from:
// the display list's top, level 0 holding a (with b), c and a clip named "_root", level 2
// holding d; every clip on a timeline of its own and a's member m holding c.
#pragma once

#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"

#include "memory/SystemAlloc.h"

#include <deque>
#include <memory>
#include <vector>

namespace vello::fuzz {

class TargetPathTree {
public:
    explicit TargetPathTree(CorePlayer& player)
        : m_player(player)
    {
        m_top = node(CharacterType::Reserved98, nullptr, nullptr);
        SObject* const level0 = level(0);
        SObject* const level2 = level(2);
        SObject* const a = clip(level0, "a");
        clip(a, "b");
        SObject* const c = clip(level0, "c");
        clip(level0, "_root");
        clip(level2, "d");
        ScriptAtom value;
        value.setWord(uintptr_t(player.clipObjectOf(c)) | ScriptAtom::kObject);
        ScriptAtom key;
        player.scriptNames().makeName(key, "m");
        player.clipObjectOf(a)->setMember(key, value);
    }
    ~TargetPathTree()
    {
        for (ScriptThread& timeline : m_timelines)
            static_cast<SObject*>(timeline.rootObject)->timeline = nullptr;
        m_player.m_rootMovie = nullptr;
        m_player.loading().m_movieList = nullptr;
        for (SCharacter* record : m_characters)
            Gelmo::systemFree(record);
    }
    TargetPathTree(const TargetPathTree&) = delete;
    TargetPathTree& operator=(const TargetPathTree&) = delete;

    const std::vector<SObject*>& nodes() const { return m_nodes; }

private:
    SObject* node(CharacterType type, SObject* parent, const char* name)
    {
        SCharacter* const record = allocCharacter(1, nullptr);
        m_characters.push_back(record);
        record->type = type;
        auto* const made = new (m_player.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        made->setCharacter(record);
        if (name)
            m_player.scriptNames().makeName(made->name, name);
        if (parent) {
            made->parent = parent;
            made->nextSibling = parent->firstChild.value();
            parent->firstChild = made;
        }
        m_nodes.push_back(made);
        return made;
    }
    SObject* level(int32_t number)
    {
        SObject* const root = node(CharacterType::Reserved98, m_top, nullptr);
        root->depth = number;
        auto* const movie = new (m_player.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            ScriptPlayer(&m_player);
        movie->depth = number;
        movie->swfVersion = 8;
        movie->rootObject = root;
        root->timeline = movie;
        movie->nextMovie = m_player.loading().m_movieList;
        m_player.loading().m_movieList = movie;
        if (number == 0)
            m_player.m_rootMovie = movie;
        return root;
    }
    SObject* clip(SObject* parent, const char* name)
    {
        SObject* const made = node(CharacterType::Sprite, parent, name);
        ScriptThread& timeline = m_timelines.emplace_back();
        timeline.rootObject = made;
        made->timeline = &timeline;
        return made;
    }

    CorePlayer& m_player;
    SObject* m_top = nullptr;
    std::vector<SObject*> m_nodes;
    std::vector<SCharacter*> m_characters;
    std::deque<ScriptThread> m_timelines;
};

} // namespace vello::fuzz
