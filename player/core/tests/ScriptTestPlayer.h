// A player over its own collector for the older engine's kernel tests, with the seams
// the tests drive: a recording access test, a scripted method call and a failing
// may-fail allocation.
#pragma once

#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/display/SObject.h"
#include "player/core/StringRep16.h"
#include "player/core/VelloString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"

#include "memory/GC.h"
#include "memory/GCRoot.h"
#include "platform/Assert.h"
#include "testsupport/ProcessHeapTest.h"

#include <functional>
#include <memory>
#include <vector>

namespace vello::test {

class ScriptTestPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;

    bool canAccessObject(ScriptObject* object, int kind) override
    {
        m_accessCalls.push_back(kind);
        return CorePlayer::canAccessObject(object, kind);
    }
    bool callMethod(ScriptObject* object, ScriptPlayer* caller, const ScriptAtom& name, int32_t argc) override
    {
        if (!m_onCall)
            return CorePlayer::callMethod(object, caller, name, argc);
        std::vector<ScriptAtom> arguments;
        for (int32_t i = 0; i < argc; ++i)
            arguments.push_back(stack().pop());
        stack().push(m_onCall(object, arguments));
        return false;
    }
    bool callFunctionOn(ScriptObject* self, ScriptObject* function, int32_t argc) override
    {
        if (!m_onCall)
            return CorePlayer::callFunctionOn(self, function, argc);
        m_lastThis = self;
        return callMethod(function, nullptr, ScriptAtom(), argc);
    }
    bool hostActionsPending() override { return m_hostPending && m_hostPending(); }
    void* allocMayFail(size_t bytes, Gelmo::GCAllocFlags flags) override
    {
        return m_failMayFail ? nullptr : CorePlayer::allocMayFail(bytes, flags);
    }

    bool isLocalFileReadDisabledFor(const SecurityContext* context) const override
    {
        return m_localFilesDisabled ? m_localFilesDisabled(context) : CorePlayer::isLocalFileReadDisabledFor(context);
    }
    void checkSecureLoad(SecurityCallbackData& request) override
    {
        if (m_onSecureLoad)
            m_onSecureLoad(request);
        else
            CorePlayer::checkSecureLoad(request);
    }

    std::vector<int> m_accessCalls;
    // Replace the globals' local-file rule and the player's load decisions when set.
    std::function<bool(const SecurityContext*)> m_localFilesDisabled;
    std::function<void(SecurityCallbackData&)> m_onSecureLoad;
    // Arguments in call order (the first pushed last).
    std::function<ScriptAtom(ScriptObject*, const std::vector<ScriptAtom>&)> m_onCall;
    // The `this` of the last function called through callFunctionOn while m_onCall is set.
    ScriptObject* m_lastThis = nullptr;
    bool m_failMayFail = false;
    // Whether the host holds script calls back; empty: never.
    std::function<bool()> m_hostPending;
};

class ScriptPlayerTest : public ProcessHeapTest {
protected:
    ScriptPlayerTest()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<ScriptTestPlayer>(m_gc.get());
        m_moviesRoot = std::make_unique<Gelmo::GCRoot>(m_gc.get(), m_movies, sizeof m_movies);
    }
    ~ScriptPlayerTest() override
    {
        setNumberToText(nullptr);
        m_moviesRoot.reset();
        m_player.reset();
        m_gc.reset();
    }

    ScriptTestPlayer& player() { return *m_player; }
    Gelmo::GC* gc() { return m_gc.get(); }
    ScriptAtom name(const char* text)
    {
        ScriptAtom atom;
        m_player->scriptNames().makeName(atom, text);
        return atom;
    }
    ScriptAtom integer(int32_t value)
    {
        ScriptAtom atom;
        atom.setInt(value, *m_player);
        return atom;
    }
    ScriptAtom objectAtom(ScriptObject* object)
    {
        ScriptAtom atom;
        atom.setWord(uintptr_t(object) | ScriptAtom::kObject);
        return atom;
    }
    // A display object whose movie has the given version and context: the node owns a
    // character record of that movie.
    SObject* displayObject(int characterType, int swfVersion, SecurityContext* context)
    {
        auto* object = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(nullptr);
        movie->swfVersion = swfVersion;
        movie->securityContext = context;
        TARMO_ASSERT(m_movieCount < kMaxMovies);
        m_movies[m_movieCount++] = movie;
        SCharacter* record = allocCharacter(0, movie);
        record->type = CharacterType(characterType);
        object->setCharacter(record);
        object->flags |= kNodeOwnsCharacter;
        // A node without a character type still reaches its movie through the record.
        object->characterType = characterType;
        return object;
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<ScriptTestPlayer> m_player;
    // The movies of the display objects' characters, kept alive by the test.
    static constexpr int kMaxMovies = 64;
    ScriptPlayer* m_movies[kMaxMovies] = {};
    int m_movieCount = 0;
    std::unique_ptr<Gelmo::GCRoot> m_moviesRoot;
};

} // namespace vello::test
