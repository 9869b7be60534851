#include "api/system/SystemClass.h"

#include "player/core/PlatformEClipboard.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/security/SecurityContext.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "platform/SystemInfo.h"

#include <cstdlib>

namespace ovrik {

namespace {

double bytesOfPages(uint64_t pages, uint64_t pageSize)
{
    return double(pages * pageSize);
}

} // namespace

PlayerToplevel* SystemClass::playerToplevel() const
{
    // Every toplevel of the player's classes is the player's.
    return static_cast<PlayerToplevel*>(vtable()->toplevel());
}

PlayerAvmCore* SystemClass::playerCore() const
{
    return static_cast<PlayerAvmCore*>(core());
}

vello::CorePlayer* SystemClass::player() const
{
    return static_cast<vello::CorePlayer*>(playerCore()->player());
}

void SystemClass::setClipboard(String* text)
{
    PlayerToplevel* const toplevel = playerToplevel();
    toplevel->checkNull(text, "text");
    vello::CorePlayer* const player = this->player();
    if (!player->checks().isTrustedCaller(toplevel->getCurrentSecurityContext()))
        playerCore()->throwPlayerError(toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError),
                                       errors::kUserInteractionRequired);
    if (vello::PlatformEClipboard* clipboard = player->clipboard()) {
        clipboard->clear();
        const Utf8StringHolder utf8(text);
        clipboard->putPlainText(utf8.c_str(), player->version().currentSwfVersion());
    }
}

double SystemClass::get_totalMemoryNumber()
{
    return bytesOfPages(ScriptObject::gc()->heap()->pagesInUse(), Gelmo::GCHeap::kBlockSize);
}

double SystemClass::get_freeMemory()
{
    return bytesOfPages(ScriptObject::gc()->heap()->pagesFree(), Gelmo::GCHeap::kBlockSize);
}

double SystemClass::get_privateMemory()
{
    return bytesOfPages(platform::privateResidentPageCount(), platform::systemPageSize());
}

bool SystemClass::get_useCodePage()
{
    return player()->intakeHost()->useCodePage;
}

void SystemClass::set_useCodePage(bool value)
{
    player()->intakeHost()->useCodePage = value;
}

String* SystemClass::get_vmVersion()
{
    return core()->newStringLatin1(kVmVersion);
}

void SystemClass::pause()
{
    if (core()->debugger())
        player()->pause();
}

void SystemClass::resume()
{
    if (core()->debugger())
        player()->resume();
}

void SystemClass::exit(uint32_t code)
{
    // At once, as asked: nothing of the player is shut down first.
    if (platform::environmentVariable(kEnableExitVariable))
        std::exit(int(code));
    ErrorClass::throwError(playerToplevel()->securityErrorClass(), errors::kExitOnlyInStandalone);
}

void SystemClass::gc()
{
    Gelmo::GC* const collector = ScriptObject::gc();
    if (core()->debugger()) {
        collector->requestCollection();
        return;
    }
    const int32_t sandbox = playerToplevel()->getCurrentSecurityContext()->getSandboxType();
    if (sandbox == vello::kSandboxApplication || sandbox == vello::kSandboxRuntime)
        collector->requestCollection();
}

void SystemClass::nativeConstructionOnly(Atom object)
{
    PlayerToplevel* const toplevel = playerToplevel();
    if (!isObject(object))
        toplevel->throwArgumentErrorWithName(errors::kInvalidArgument, "object");
    playerCore()->checkNativeConstruction(toplevel, atomPtr<ScriptObject>(object)->traits());
}

void SystemClass::disposeXML(XMLObject* node)
{
    if (node)
        node->dispose();
}

} // namespace ovrik
