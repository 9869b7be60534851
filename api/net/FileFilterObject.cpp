#include "api/net/FileFilterObject.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerChecks.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/security/SecurityContext.h"
#include "storage/filereference/FileReferenceManager.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

namespace ovrik {

ScriptObject* FileFilterClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) FileFilterObject(ivtable, prototype);
}

FileFilterObject::FileFilterObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

namespace {

std::string utf8Of(String* text)
{
    const Utf8StringHolder held(text);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

bool isEmpty(String* text)
{
    return !text || text->length() == 0;
}

} // namespace

std::unique_ptr<vello::FileFilterTable> parseFileFilterArray(PlayerToplevel* toplevel, ArrayObject* filters)
{
    const uint32_t length = filters ? filters->getLength() : 0;
    auto table = std::make_unique<vello::FileFilterTable>();
    table->texts.resize(size_t(3) * length + 4);
    ClassClosure* const filterClass = toplevel->getPlayerClass(playerglobal::cid::FileFilter);
    const auto invalid = [&] {
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kFileFilterArrayInvalid);
    };
    uint32_t stored = 0;
    bool firstHasMacType = false;
    // The length is read again for every element: a getter of an element may change it.
    for (uint32_t index = 0; filters && index < filters->getLength() && index < length; ++index) {
        const Atom element = filters->getUintProperty(index);
        auto* const filter = isObject(element) && filterClass && filterClass->ivtable()
                                 && atomPtr<ScriptObject>(element)->traits()->isSubtypeOf(filterClass->ivtable()->traits())
                                 ? static_cast<FileFilterObject*>(atomPtr<ScriptObject>(element))
                                 : nullptr;
        if (!filter || isEmpty(filter->get_description()) || isEmpty(filter->get_extension()))
            break;
        const bool hasMacType = !isEmpty(filter->get_macType());
        if (index == 0)
            firstHasMacType = hasMacType;
        else if (hasMacType != firstHasMacType)
            invalid();
        table->texts[3 * size_t(index)] = utf8Of(filter->get_description());
        table->texts[3 * size_t(index) + 1] = utf8Of(filter->get_extension());
        table->texts[3 * size_t(index) + 2] = utf8Of(filter->get_macType());
        ++stored;
    }
    if (stored == 0)
        invalid();
    return table;
}

void checkBrowseAllowed(PlayerToplevel* toplevel, const char* api)
{
    auto* const core = static_cast<PlayerAvmCore*>(toplevel->core());
    auto* const player = static_cast<vello::CorePlayer*>(core->player());
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    ClassClosure* const illegal = toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError);
    if (player->security().allowNetworkingMode() == 2)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kSandboxNetworkingDenied,
                               core->newStringUTF8(context ? context->getUrl().m_url.c_str() : ""),
                               core->newStringLatin1(api),
                               core->newStringLatin1(player->security().allowNetworkingName()));
    if (player->isLocalFileReadDisabledFor(context))
        ErrorClass::throwError(illegal, errors::kFileReferenceProhibited);
    const vello::CoreGlobals* const globals = player->globals();
    if (globals && globals->isFileUploadDisabledFor(context)
        && !globals->isFileUploadDomainEnabled(context ? context->getUrl().m_host.c_str() : nullptr))
        ErrorClass::throwError(illegal, errors::kFileReferenceProhibited);
    if (!player->checks().isTrustedCaller(context))
        ErrorClass::throwError(illegal, errors::kUserInteractionRequired);
    if (vello::FileReferenceManager* const manager = vello::existingFileReferenceManager(*player);
        manager && manager->activeBrowse())
        ErrorClass::throwError(illegal, errors::kBrowseSessionActive);
}

} // namespace ovrik
