#include "api/display/WindowObject.h"

#include "api/display/StageObject.h"
#include "api/display/WindowInitOptionsObject.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/abc/RecordText.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"

namespace ovrik {

WindowObject::~WindowObject()
{
    if (m_platformWindow && m_platformWindow->scriptWindow == this) {
        m_platformWindow->scriptWindow = nullptr;
        m_platformWindow->hasScriptWindow = false;
    }
    m_platformWindow.clear();
    Gelmo::GC::clearRC(&m_stage);
    Gelmo::GC::clearRC(&m_ownedWindows);
}

void WindowObject::setStage(ScriptObject* stage)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_stage, stage);
}

void WindowObject::_init(WindowInitOptionsObject* options, bool fromScript)
{
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    if (core->mainWindow() && fromScript)
        return;
    auto* const player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    vello::coreplayer::Window* const platform = player ? player->initialPlatformWindow() : nullptr;
    vello::DisplayList* const list = player ? player->mainDisplayList() : nullptr;
    // Only the shell's window binds: without its platform window (or with it taken) a
    // script's window would otherwise put a second view on the main display list.
    if (!platform || platform->hasScriptWindow || !list)
        return;

    // The main display list keeps the stage the core made with it; one is made only where
    // the list has none yet.
    ScriptObject* stage = core->getStage();
    if (!stage)
        stage = core->makeStageForWindow(toplevel, core->currentCodeContext(), list);
    if (auto* own = dynamic_cast<StageObject*>(stage))
        own->setNativeWindow(this);
    Gelmo::GC::writeBarrierRC(gc(), this, &m_ownedWindows, platform->newWindowList(toplevel));

    // The shell made the view and the platform window over the list (with its options
    // and close callback); this object becomes the window's script peer.
    m_platformWindow = vello::CountedPtr<vello::coreplayer::Window>(platform);
    platform->scriptWindow = this;
    platform->hasScriptWindow = true;
    platform->displayList = list;
    setStage(stage);
    if (!core->mainWindow())
        core->setMainWindow(this);

    toplevel->checkNull(options, "initOptions");
}

void WindowObject::show()
{
    if (m_platformWindow)
        m_platformWindow->show();
}

void WindowObject::setTitle(String* title)
{
    if (!m_platformWindow)
        return;
    if (!title)
        title = core()->strings().emptyString();
    m_platformWindow->setTitle(utf8Of(title));
}

} // namespace ovrik
