// The global environment of older-engine code: the global object of the player's
// security domain with its built-in entries, the scope chain a timeline's code looks
// variables up in, class membership, and the construction of a placed clip's object.
#pragma once

#include <cstdint>
#include <memory>

namespace vello {

class Script2Host;
class ScriptAtom;
class SecurityContext;
class ScriptObject;
class ScriptThread;
struct ScriptServices;
using ScriptNativeFunction = void (*)(Script2Host& player, ScriptObject* self, uintptr_t data);

class ScriptGlobals {
public:
    explicit ScriptGlobals(Script2Host& player);
    ~ScriptGlobals();
    ScriptGlobals(const ScriptGlobals&) = delete;
    ScriptGlobals& operator=(const ScriptGlobals&) = delete;

    void createGlobals();
    // Set while createGlobals builds the global objects: code run then is the
    // built-ins', of no movie.
    bool buildingGlobals() const { return m_buildingGlobals; }
    void installSystemClasses(ScriptObject* global);
    ScriptObject* getSystemObject(bool create);
    // The global object once made, whatever context is in force; null before.
    ScriptObject* globalObject();
    static constexpr int kMaxScopeChain = 16;
    // Fills `chain` (kMaxScopeChain + 1 entries) and answers the count.
    int getScopeChain(ScriptThread* timeline, ScriptObject** chain);
    void setObjectClass(ScriptObject* object, const ScriptAtom& className, bool hidden);
    void setObjectClassByName(ScriptObject* object, const char* className, bool hidden);
    ScriptAtom& makeNativeClass(ScriptAtom& out, ScriptNativeFunction function, uintptr_t data,
                                ScriptObject** classOut, ScriptObject** prototypeOut);
    void registerNativeFunction(ScriptObject* object, const char* name, ScriptNativeFunction function, uintptr_t data);
    ScriptObject* newArrayObject(int32_t capacity);
    // The class registered for an export name, or null; registers one.
    ScriptObject* registeredClass(const char* exportName);
    void registerClass(const char* exportName, ScriptObject* classObject);
    // The state of these services, made on first use.
    ScriptServices& scriptServices();
    // The same, or null before its first use (the collector hooks read it without making it).
    const ScriptServices* madeServices() const { return m_services.get(); }
    // The security contexts of the running movie and of its loader. The root atom of the
    // current context is the global object of the player's one security domain, which is
    // pointed back at it; the loader's context has no global environment of its own here.
    void setSecurityContexts(SecurityContext* current, SecurityContext* loader);
    // Shutdown: the services' state goes (its roots leave the collector with it).
    void releaseServices();
    // The clip constructor of a timeline: its registered or built-in class called on the
    // clip's object, else its construct-time actions and initialisation object.
    void constructClip(ScriptThread* timeline);

private:
    Script2Host& m_player;
    std::unique_ptr<ScriptServices> m_services;
    bool m_buildingGlobals = false;
};

} // namespace vello
