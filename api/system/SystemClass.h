// The native half of vello.system.System: the heap's figures, the collection request,
// pausing the player, ending the process, the clipboard behind the user-action gate,
// the code-page mode, the machine's version, the guard of natively made classes and the
// release of an XML tree. Its class object refuses construction; `ime` and
// `totalMemory` are compiled (SystemBodies.cpp).
#pragma once

#include "api/system/StaticClass.h"

#include "api/display-compiled/playerglobal_slots.h"
#include "vm/builtins/XMLObject.h"

namespace vello {
class CorePlayer;
} // namespace vello

namespace ovrik {

class PlayerAvmCore;
class PlayerToplevel;
class String;

class SystemClass : public StaticClass {
public:
    using StaticClass::StaticClass;

    // The environment variable whose presence (any value, empty too) lets `exit` end
    // the process.
    static constexpr const char* kEnableExitVariable = "VELLO_ENABLE_EXIT";
    static constexpr const char* kVmVersion = "1.4 cyclone";

    // TypeError NullArgument naming "text"; IllegalOperationError UserInteractionRequired
    // outside a user action (for content the gate does not trust); then the player's
    // clipboard is cleared and given the text, which on this platform keeps nothing.
    void setClipboard(String* text);
    // The collector's pages in use, and the pages it holds beyond them, in bytes. The
    // products are taken in 64 bits: past 4 GiB a 32-bit product would wrap.
    double get_totalMemoryNumber();
    double get_freeMemory();
    // The process's private resident pages in bytes; 0 when they cannot be read.
    double get_privateMemory();
    // The player's code-page mode: text without a declared character set is read in the
    // system's code page while it is on. Not checked against the caller.
    bool get_useCodePage();
    void set_useCodePage(bool value);
    String* get_vmVersion();
    // Only with a debugger: frame pacing and sounds held, and taken up again.
    void pause();
    void resume();
    // Ends the process at once with `code` when kEnableExitVariable is set; SecurityError
    // ExitOnlyInStandalone otherwise.
    void exit(uint32_t code);
    // Asks the collector for a full collection at its next entry or exit: always with a
    // debugger, else only for application or runtime content; anyone else is ignored.
    // (It hides the object's own `gc()`: the collector is `ScriptObject::gc()` here.)
    void gc();
    // ArgumentError InvalidArgument naming "object" for a value that is not an object;
    // then the core's guard of classes only the player constructs.
    void nativeConstructionOnly(Atom object);
    // Every descendant of the node lets go of its parent and its children; the node
    // keeps its own. Null is ignored.
    void disposeXML(XMLObject* node);

    playerglobal::slots::System_class m_slots;

private:
    PlayerToplevel* playerToplevel() const;
    PlayerAvmCore* playerCore() const;
    vello::CorePlayer* player() const;
};

} // namespace ovrik
