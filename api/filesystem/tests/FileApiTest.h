// The file API's test fixture: a player whose file-API manager is the real one, in a home
// and temporary folder of the test's own, with application content (every file permission
// but "fileWriteResource") and remote content (none). Files are made through the class's
// factory and `_setFileInfo`; `run` answers a body's result or the error it raised.
#pragma once

#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "api/filesystem/FileClass.h"
#include "storage/files/FileManager.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/StringHolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ovrik::test {

namespace fs = std::filesystem;

// The runtime's answer: every file permission but "fileWriteResource" for application
// content, none for the rest; a refusal is a SecurityError whose message is the name.
class FilePermissions final : public PlayerAvmCore::SecurityCallout {
public:
    FilePermissions(PlayerAvmCore& core, PlayerToplevel*& toplevel)
        : m_core(core)
        , m_toplevel(toplevel)
    {
    }
    String* applicationId() override { return nullptr; }
    String* publisherId(int32_t) override { return nullptr; }
    String* applicationDirectory() override { return directory ? m_core.newStringUTF8(directory->c_str()) : nullptr; }
    ExceptionRecord* checkNamedPermission(String* permission, Atom) override
    {
        PlayerCodeContext* const caller = m_core.callingCodeContext();
        const bool application = caller && caller->securityContext()
                                 && caller->securityContext()->getSandboxType() == vello::kSandboxApplication;
        const Utf8StringHolder name(permission);
        asked += std::string(name.c_str() ? name.c_str() : "(null)") + " ";
        if (application && std::string(name.c_str()) != "fileWriteResource")
            return nullptr;
        ScriptObject* const error = m_toplevel->constructObject(m_toplevel->securityErrorClass(), "S", permission);
        return ExceptionRecord::create(&m_core, error->atom());
    }

    std::optional<std::string> directory;
    std::string asked;

private:
    PlayerAvmCore& m_core;
    PlayerToplevel*& m_toplevel;
};

class FileApiTest : public PlayerApiTest {
protected:
    FileApiTest()
    {
        m_root = fs::temp_directory_path() / ("tarmo-file-class-" + std::to_string(std::random_device()()));
        fs::create_directories(m_root / "home" / "Documents");
        fs::create_directories(m_root / "tmp");
        saveAndSet("HOME", (m_root / "home").string());
        saveAndSet("TMPDIR", (m_root / "tmp").string());
        player.services().m_fileManager2.make(
            {[](vello::CorePlayer&) { return new vello::CTFileManager(); }, [](vello::CTFileManager* m) { delete m; }},
            player);
        application = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "movie", movie->getHandle()));
        core.setSecurityCallout(&permissions);
        files = static_cast<FileClass*>(toplevel->getPlayerClass(pg::cid::File));
    }
    ~FileApiTest() override
    {
        core.setSecurityCallout(nullptr);
        player.services().m_fileManager2.reset();
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        fs::remove_all(m_root);
    }

    void saveAndSet(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // What `body` answers, or the error it raised ("SecurityError fileRead",
    // "ArgumentError 2007 fileReference", "IllegalOperationError 2037").
    std::string run(bool inApplication, const std::function<std::string()>& body)
    {
        std::string result;
        ExceptionRecord* thrown = core.callInFrame(inApplication ? application : movieContext, [&] { result = body(); });
        return thrown ? raised(thrown) : result;
    }
    // "SecurityError <permission>", "<class> <id>" and, for an argument error, the
    // parameter its message names ("ArgumentError 2007 fileReference").
    std::string raised(ExceptionRecord* thrown)
    {
        const Atom error = thrown->atom();
        if (!isObject(error))
            return "another value";
        auto* const object = atomPtr<ScriptObject>(error);
        const std::pair<const char*, ClassClosure*> classes[] = {
            {"SecurityError", toplevel->securityErrorClass()},
            {"ArgumentError", toplevel->argumentErrorClass()},
            {"IllegalOperationError", toplevel->getPlayerClass(pg::cid::IllegalOperationError)},
            {"IOError", toplevel->builtinClass(BuiltinClassId::IOError)},
            {"EOFError", toplevel->builtinClass(BuiltinClassId::EOFError)},
        };
        for (const auto& [name, cls] : classes) {
            if (object->vtable()->traits() != cls->ivtable()->traits())
                continue;
            const std::string message = textOf(toplevel->getPublicProperty(error, str("message")));
            if (std::string(name) == "SecurityError")
                return std::string(name) + " " + message;
            std::string named;
            const size_t parameter = message.find("Parameter ");
            const size_t must = message.find(" must");
            if (parameter != std::string::npos && must != std::string::npos && must > parameter + 10)
                named = " " + message.substr(parameter + 10, must - parameter - 10);
            return std::string(name) + " " + std::to_string(errorIdOf(thrown)) + named;
        }
        return "another error: " + textOf(toplevel->getPublicProperty(error, str("message")));
    }
    std::string textOf(Atom value)
    {
        if (isNullOrUndefined(value))
            return "null";
        Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }
    std::string textOf(String* value) { return value ? textOf(stringAtom(value)) : "null"; }

    // A File from the class's factory, without a path.
    FileObject* newFile()
    {
        FileObject* made = nullptr;
        EXPECT_EQ(core.callInFrame(application, [&] { made = static_cast<FileObject*>(files->createInstance(files->ivtable(), files->prototypePtr())); }), nullptr);
        return made;
    }
    FileObject* fileAt(const std::string& path, uint32_t flags, uint32_t redline = 0)
    {
        FileObject* made = newFile();
        EXPECT_EQ(core.callInFrame(application, [&] { made->_setFileInfo(str(path.c_str()), flags, redline); }), nullptr);
        return made;
    }

    vello::test::TestSecurityContexts contexts{player};
    FilePermissions permissions{core, toplevel};
    PlayerCodeContext* application = nullptr;
    FileClass* files = nullptr;
    fs::path m_root;
    // The base's root covers the base alone: this fixture's own pointers are rooted here.
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace ovrik::test
