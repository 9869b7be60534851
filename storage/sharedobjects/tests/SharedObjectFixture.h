// A player over its own collector with its two file managers and a shared-object
// registry, its user directory a fresh folder of the test's ($HOME points there), the
// 8-character folder's seed bytes fixed, and remote content of SWF 10 running.
#pragma once

#include "storage/sharedobjects/SharedObject.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"
#include "net/amf/QKDataParser.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptServices.h"
#include "testsupport/ProcessHeapTest.h"
#include "testsupport/SecurityContexts.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vello::test {

// A player whose host answers the third-party storage question as the test says.
class StorageHostPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    bool allowsThirdPartyStorage(const SecurityContext* content) override
    {
        m_askedFor = content;
        return m_allowsThirdPartyStorage;
    }
    bool m_allowsThirdPartyStorage = true;
    const SecurityContext* m_askedFor = nullptr;
};

class SharedObjectFixture : public ProcessHeapTest {
protected:
    // The folder the fixed seed bytes name.
    static constexpr const char* kStoreName = "ABCDEFGH";

    SharedObjectFixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarmo-so-XXXXXX").string();
        m_home = ::mkdtemp(pattern.data());
        const char* const home = std::getenv("HOME");
        m_savedHome = home ? home : "";
        ::setenv("HOME", m_home.c_str(), 1);
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<StorageHostPlayer>(m_gc.get());
        m_entered = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
        m_contexts = std::make_unique<TestSecurityContexts>(*m_player);
        m_heldRoot = std::make_unique<Gelmo::GCRoot>(m_gc.get(), m_held.data(), sizeof m_held);
        const PlayerFactories standard = PlayerFactories::standard();
        player().services().m_fileManager.make(standard.fileManager, player());
        player().services().m_fileManager2.make(standard.fileManager, player());
        player().services().m_sharedObjects.make({&makeSharedObjectRegistry, &destroySharedObjectRegistry}, player());
        registry().setSeedSource([](std::span<uint8_t> bytes) {
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = uint8_t(kStoreName[i % 8] - 'A');
        });
        player().version().setRootSwfVersion(10);
        player().version().setCurrentSwfVersion(10);
        m_context = m_contexts->forUrl("http://home.example/main.swf", 10);
        player().security().setCurrentContext(m_context);
    }
    ~SharedObjectFixture() override
    {
        player().services().m_sharedObjects.reset();
        for (ScriptAtom& held : m_held)
            held.release();
        m_heldRoot.reset();
        player().security().setCurrentContext(nullptr);
        m_contexts.reset();
        m_entered.reset();
        m_player.reset();
        m_gc.reset();
        ::setenv("HOME", m_savedHome.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

    StorageHostPlayer& player() { return *m_player; }
    SharedObjectRegistry& registry() { return *player().services().m_sharedObjects.get(); }
    // The two roots as the registry makes them.
    std::string firstRoot() { return m_home + "/Documents"; }
    std::string secondRoot() { return firstRoot() + "/#SharedObjects/" + kStoreName; }

    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(player(), value, 10);
        return atom;
    }
    ScriptAtom name(const char* value)
    {
        ScriptAtom atom;
        player().scriptNames().makeName(atom, value);
        return atom;
    }
    static ScriptAtom word(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(player(), value);
        return atom;
    }

public:
    // Runs an operation with these arguments and "this"; its result.
    ScriptAtom run(int32_t index, std::vector<ScriptAtom> args, ScriptObject* self = nullptr)
    {
        NativeCallInfo call;
        call.m_player = &player();
        call.m_argc = int32_t(args.size());
        call.m_argv = args.data();
        if (self)
            call.m_this = word(self);
        sharedObjectOperation(registry(), index, call);
        return call.m_result;
    }
protected:
    // getLocal as the class does it: the live object, else a new one; null when refused.
    ScriptObject* getLocal(const char* objectName, const char* localPath = nullptr, bool secure = false)
    {
        ScriptAtom secureAtom;
        secureAtom.setBoolean(secure);
        const ScriptAtom path = localPath ? text(localPath) : ScriptAtom();
        const ScriptAtom found = run(sharedobjectop::kLookUpLocal, {text(objectName), path, secureAtom});
        if (found.tag() == ScriptAtom::kObject)
            return found.object();
        ScriptObject* const made = player().newScriptObject();
        TARMO_ASSERT(m_heldCount < m_held.size());
        m_held[m_heldCount++].copy(word(made));
        const ScriptAtom created = run(sharedobjectop::kCreateLocal, {word(made), text(objectName), path, secureAtom});
        return created.word() == ScriptAtom::kTrue ? made : nullptr;
    }
    SharedObject* native(ScriptObject* scriptObject) { return registry().findByScriptObject(scriptObject); }
    // Kept alive by the test (a counted reference the collector sees).
    ScriptObject* hold(ScriptObject* object)
    {
        TARMO_ASSERT(m_heldCount < m_held.size());
        m_held[m_heldCount++].copy(word(object));
        return object;
    }
    // The owners on the object's shared-object list, first to last.
    static std::vector<ScriptObject*> owners(const ScriptObject* object)
    {
        std::vector<ScriptObject*> out;
        for (const SharedObjectListNode* node = object->nativeRecord()->m_sharedObjects; node; node = node->next)
            out.push_back(node->owner);
        return out;
    }
    static bool watched(const ScriptObject* object) { return object->objectFlags() & ScriptObject::kWatchedByOwner; }
    // What the death of the script object does: the native half closes (its final write)
    // and goes.
    void forget(ScriptObject* scriptObject) { delete native(scriptObject); }
    ScriptObject* data(ScriptObject* scriptObject) { return native(scriptObject)->dataObject(); }
    void set(ScriptObject* object, const char* member, const ScriptAtom& value) { object->setMember(name(member), value); }
    bool flush(ScriptObject* scriptObject) { return run(sharedobjectop::kFlush, {}, scriptObject).word() == ScriptAtom::kTrue; }
    std::string textOf(const ScriptAtom& value)
    {
        const OwnedCString converted(player().scriptConversions().toString(value));
        return converted ? converted.get() : "";
    }
    // The member's value as text, or "(none)".
    std::string member(ScriptObject* object, const char* memberName)
    {
        ScriptProperty* const record = object->findMemberByName(memberName);
        return record ? textOf(record->m_value) : "(none)";
    }

    static bool exists(const std::string& path) { return std::filesystem::exists(path); }
    static std::vector<uint8_t> readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::string m_home;
    std::string m_savedHome;
    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<StorageHostPlayer> m_player;
    std::unique_ptr<Gelmo::GCAutoEnter> m_entered;
    std::unique_ptr<TestSecurityContexts> m_contexts;
    SecurityContext* m_context = nullptr;
    // Counted references, seen by the collector, that keep the test's script objects
    // alive.
    std::array<ScriptAtom, 32> m_held{};
    size_t m_heldCount = 0;
    std::unique_ptr<Gelmo::GCRoot> m_heldRoot;
};

} // namespace vello::test
