// A display-test player with the SWF 10 code of a remote movie in force, for tests that
// reach the older engine's natives through the native table by (id, index): the values
// they pass, and dispatchers put in place of a table entry for the length of a test.
#pragma once

#include "player/display/ActionContext.h"
#include "player/display/tests/DisplayTestFixture.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "testsupport/SecurityContexts.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vello::test {

class NativeCallFixture : public DisplayTest {
protected:
    NativeCallFixture()
    {
        player().security().setCurrentContext(&m_context);
        player().version().setRootSwfVersion(10);
        m_code = new (gc()) ActionContext(player());
        m_code->swfVersion = 10;
        player().pushActionContext(m_code);
        player().version().setCurrentSwfVersion(10);
    }
    ~NativeCallFixture() override
    {
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
        for (auto it = m_replaced.rbegin(); it != m_replaced.rend(); ++it)
            NativeDispatchTable::install(it->first, it->second);
        player().security().setCurrentContext(nullptr);
    }

    // `dispatcher` answers the family `id` until the test ends.
    void replaceDispatcher(uint32_t id, NativeDispatcher dispatcher)
    {
        m_replaced.emplace_back(id, dispatcherOf(id));
        NativeDispatchTable::install(id, dispatcher);
    }
    static NativeDispatcher dispatcherOf(uint32_t id)
    {
        for (size_t i = 0; i < NativeDispatchTable::kEntryCount; ++i) {
            if (NativeDispatchTable::entry(i).id == id)
                return NativeDispatchTable::dispatcher(i);
        }
        return nullptr;
    }

    ScriptAtom name(const char* text)
    {
        ScriptAtom atom;
        player().scriptNames().makeName(atom, text);
        return atom;
    }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(player(), value);
        return atom;
    }
    ScriptAtom string(const char* text)
    {
        ScriptAtom atom;
        atom.setCString(player(), text, 10);
        return atom;
    }
    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }

    test::TestSecurityContexts m_contexts{player()};
    SecurityContext& m_context = *m_contexts.forUrl("http://home.example/main.swf", 10);
    ActionContext* m_code = nullptr;

private:
    std::vector<std::pair<uint32_t, NativeDispatcher>> m_replaced;
};

} // namespace vello::test
