// A player's core over both real libraries: the built-in block and the player-global
// block read at construction, a player toplevel made (the built-in entry script runs)
// and the player-global pool prepared for it.
#pragma once

#include "api/display-compiled/playerglobal_module.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/host/CorePlayer.h"
#include "testsupport/CoreTestSupport.h"

#include "vm/abc/AbcEnv.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {

namespace pg = ovrik::playerglobal;

// The host's side of the player: what it was handed.
class RecordingPlayer : public vello::CorePlayer {
public:
    using vello::CorePlayer::CorePlayer;
    void writeHostText(const char* text) override { hostTexts.emplace_back(text); }
    std::vector<std::string> hostTexts;
};

class RecordingTrace : public TraceOutput {
public:
    void traceLine(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// The core's libraries made runnable: a domain environment and code context for the
// built-in library, a toplevel, and the player-global pool prepared for it.
struct PlayerLibraries {
    explicit PlayerLibraries(PlayerAvmCore& core)
    {
        libraryEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
        codeContext = new (core.gc()) CodeContext(libraryEnv, nullptr);
        AbcEnv* abcEnv = AbcEnv::create(&core, core.builtinPool(), codeContext);
        toplevel = static_cast<PlayerToplevel*>(core.createToplevel(abcEnv));
        core.preparePlayerGlobal(toplevel, libraryEnv);
    }

    DomainEnv* libraryEnv = nullptr;
    CodeContext* codeContext = nullptr;
    PlayerToplevel* toplevel = nullptr;
};

class PlayerCoreTest : public coretest::HeapTest {
protected:
    explicit PlayerCoreTest(bool withDebugger = true)
        : core(gc(), &player, withDebugger, &pg::bindingInfo())
    {
        core.setTraceOutput(&trace);
    }
    ~PlayerCoreTest() override
    {
        releaseLazyValues(pg::moduleEntry.info);
        releaseLazyValues(builtin::moduleEntry.info);
    }

    static std::string text(const String* s) { return coretest::text(s); }
    String* str(const char* s) { return core.newStringUTF8(s); }
    Atom strAtom(const char* s) { return stringAtom(str(s)); }

    // Runs `body` inside a try frame; answers the record of what it threw, or null.
    template <class Body>
    ExceptionRecord* thrownBy(Body&& body)
    {
        return coretest::thrownBy(core, std::forward<Body>(body));
    }

    // The message and number of a thrown Error.
    std::string messageOf(Atom value)
    {
        auto* error = isObject(value) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(value)) : nullptr;
        return error ? text(core.atomToString(error->m_slots.message)) : "(not an error)";
    }
    int32_t idOf(Atom value)
    {
        auto* error = isObject(value) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(value)) : nullptr;
        return error ? error->m_slots._errorID : -1;
    }
    std::string classOf(Atom value)
    {
        return isObject(value) ? text(atomPtr<ScriptObject>(value)->traits()->name()) : "(not an object)";
    }

    RecordingPlayer player{gc()};
    RecordingTrace trace;
    PlayerAvmCore core;
    PlayerLibraries libraries{core};
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

class PlayerCoreWithoutDebuggerTest : public PlayerCoreTest {
protected:
    PlayerCoreWithoutDebuggerTest()
        : PlayerCoreTest(false)
    {
    }
};

} // namespace ovrik::test
