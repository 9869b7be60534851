// A player core over both real libraries beside a test's own player, to give the nodes
// that test builds by hand real display objects (for the display list's questions to its
// objects). The objects are made as script makes them, in a code context of the core's
// own; a node holds its object once bound.
#pragma once

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/display/DisplayObject.h"
#include "player/host/CorePlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GCRoot.h"
#include "testsupport/SecurityContexts.h"
#include "vm/abc/AbcEnv.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include <gtest/gtest.h>

namespace ovrik::test {

class DisplayObjectsForNodes {
public:
    DisplayObjectsForNodes(Gelmo::GC* gc, vello::CorePlayer* player)
        : m_security(vello::test::newTestContext(*player, "http://objects.example/movie.swf", 10))
        , m_core(gc, player, true, &playerglobal::bindingInfo())
    {
        m_libraryEnv = DomainEnv::create(&m_core, m_core.builtinDomain(), nullptr);
        AbcEnv* abcEnv = AbcEnv::create(&m_core, m_core.builtinPool(), new (gc) CodeContext(m_libraryEnv, nullptr));
        m_toplevel = static_cast<PlayerToplevel*>(m_core.createToplevel(abcEnv));
        m_core.preparePlayerGlobal(m_toplevel, m_libraryEnv);
        m_context = new (gc) PlayerCodeContext(m_libraryEnv, m_toplevel, m_security);
    }
    ~DisplayObjectsForNodes()
    {
        releaseLazyValues(playerglobal::moduleEntry.info);
        releaseLazyValues(builtin::moduleEntry.info);
    }
    DisplayObjectsForNodes(const DisplayObjectsForNodes&) = delete;
    DisplayObjectsForNodes& operator=(const DisplayObjectsForNodes&) = delete;

    // A new Sprite bound to `node`, made for it as the player makes one for a node it
    // placed (so that it makes no node of its own).
    DisplayObject* spriteOn(vello::SObject* node)
    {
        ScriptObject* made = nullptr;
        m_core.setNodeUnderConstruction(node);
        EXPECT_EQ(m_core.callInFrame(m_context,
                                     [&] {
                                         made = m_toplevel->constructObject(
                                             m_toplevel->getPlayerClass(playerglobal::cid::Sprite), "");
                                     }),
                  nullptr);
        m_core.setNodeUnderConstruction(nullptr);
        auto* sprite = dynamic_cast<DisplayObject*>(made);
        if (sprite && sprite->node() != node)
            sprite->bindNode(node);
        return sprite;
    }

private:
    // The objects' remote context (the root below keeps it).
    vello::SecurityContext* m_security;
    PlayerAvmCore m_core;
    DomainEnv* m_libraryEnv = nullptr;
    PlayerToplevel* m_toplevel = nullptr;
    CodeContext* m_context = nullptr;
    Gelmo::GCRoot m_root{m_core.gc(), this, sizeof(*this)};
};

} // namespace ovrik::test
