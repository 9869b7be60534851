// The class object of vello.external.ExternalInterface and the native records behind it:
// the ActionScript 3 callback a container may call, and the checker that raises
// SecurityError 2060 when code may not script the host page. The class's bridge logic
// and text forms are compiled (api/display-compiled/ExternalInterfaceBodies.cpp); these
// natives hand their work to the player's services (player/host/ExternalInterfaceServices.h).
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/StaticOnlyClass.h"
#include "player/host/ExternalInterfaceServices.h"

namespace ovrik {

class ArrayObject;
class FunctionObject;
class PlayerToplevel;
class String;

class ExternalInterfaceClass : public StaticOnlyClass {
public:
    using StaticOnlyClass::StaticOnlyClass;

    // --- Natives ---

    bool get_available();
    String* get_objectID();
    bool get_activeX() { return false; }
    void _initJS();
    // The names `_objectToJS` writes: the public variables and readable accessors of the
    // value's type and its bases (most derived first, in table order), then, for a
    // dynamic class, its dynamic properties whose values are not functions.
    ArrayObject* _getPropNames(Atom value);
    void _addCallback(String* name, FunctionObject* closure);
    String* _evalJS(String* expression);
    String* _callOut(String* request);

    playerglobal::slots::ExternalInterface_class m_slots;
};

// A callback registered by ActionScript 3 code: the function is called with a null
// `this`, the request text and the arguments array; its answer goes back as UTF-8 text.
class ExternalCallbackAS3 final : public vello::ExternalCallback {
public:
    ExternalCallbackAS3(vello::CorePlayer& player, std::string name, const vello::SecurityContext* context,
                        ScriptObject* function);

    std::optional<std::string> invoke(const char* request, ScriptObject* arguments) override;
    bool isScript3() const override { return true; }

    ScriptObject* function() const { return m_function; }

private:
    ScriptObject* m_function;
};

// The checker of script text: true when the calling code may script the host page,
// otherwise SecurityError 2060 naming the caller and the page ("<unknown>" when the
// host reports none).
class OutboundScriptingSecurityCheckerAS3 final : public vello::OutboundScriptingSecurityChecker {
public:
    explicit OutboundScriptingSecurityCheckerAS3(PlayerToplevel* toplevel)
        : m_toplevel(toplevel)
    {
    }
    bool check(vello::CorePlayer& player, const vello::SecurityContext* context) override;

private:
    PlayerToplevel* m_toplevel;
};

} // namespace ovrik
