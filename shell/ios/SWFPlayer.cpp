#include "shell/ios/SWFPlayer.h"

#include "shell/ios/TarmoRuntime.h"

#include "player/host/CorePlayer.h"
#include "player/host/VirtualGlobals.h"
#include "avm1/builtins/MemberInstaller.h"
#include "avm1/builtins/ObjectNatives.h"
#include "avm1/builtins/TransformNatives.h"
#include "avm1/builtins/ColorTransformNatives.h"
#include "avm1/builtins/FilterNatives.h"
#include "avm1/builtins/XMLNatives.h"
#include "avm1/builtins/XMLTokenArray.h"
#include "avm1/builtins/LoadDecisions.h"
#include "avm1/builtins/ArrayNatives.h"
#include "avm1/builtins/StringNatives.h"
#include "avm1/builtins/DateNatives.h"
#include "avm1/builtins/NumberNatives.h"
#include "avm1/builtins/SmallFamilies.h"
#include "avm1/builtins/GlobalTextFunctions.h"
#include "avm1/builtins/BitmapDataNatives.h"
#include "avm1/builtins/DrawingNatives.h"
#include "avm1/builtins/TextFieldNatives.h"
#include "avm1/builtins/TextFormatNatives.h"
#include "avm1/builtins/StyleSheetNatives.h"
#include "avm1/builtins/ClipEventNatives.h"
#include "avm1/builtins/ExternalInterfaceNatives.h"
#include "avm1/builtins/ClipNatives.h"
#include "avm1/builtins/ColorNatives.h"
#include "avm1/builtins/TextSnapshotNatives.h"
#include "avm1/builtins/LoadVarsNatives.h"
#include "avm1/builtins/MovieClipLoaderNatives.h"
#include "avm1/builtins/SoundNatives.h"
#include "avm1/builtins/VideoKeyNatives.h"
#include "avm1/builtins/ButtonSelectionNatives.h"
#include "avm1/builtins/StageNatives.h"
#include "storage/filereference/FileReferenceNatives.h"
#include "net/sockets/XMLSocketTransport.h"
#include "net/localconnection/LocalConnectionNatives.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "media/stream/loader/FileStream.h"
#include "storage/sharedobjects/SharedObject.h"
#include "api/media/CameraObject.h"

#include "platform/Application.h"

#include <memory>
#include <utility>

namespace runtime {

namespace {

LinuxSWFPlayer*& singleton()
{
    static LinuxSWFPlayer* player = nullptr;
    return player;
}

LinuxSWFPlayer::GlobalsSetUp& globalsSetUp()
{
    static LinuxSWFPlayer::GlobalsSetUp setUp;
    return setUp;
}

} // namespace

SWFPlayer::SWFPlayer()
    : m_gc(TarmoRuntime::instance()->collector())
{
}

void LinuxSWFPlayer::setGlobalsSetUp(GlobalsSetUp setUp)
{
    globalsSetUp() = std::move(setUp);
}

LinuxSWFPlayer* LinuxSWFPlayer::instance(bool debugger)
{
    LinuxSWFPlayer*& player = singleton();
    if (!player)
        player = new LinuxSWFPlayer(debugger);
    return player;
}

LinuxSWFPlayer* LinuxSWFPlayer::current()
{
    return singleton();
}

LinuxSWFPlayer::LinuxSWFPlayer(bool debugger)
{
    m_globals.debuggerEnabled = debugger;
    // A phone's sensors; a host's set-up may answer otherwise.
    m_globals.factories.virtualGlobals = &vello::CTVirtualGlobals::create;
    // Local shared objects: the registry every player keeps.
    m_globals.factories.playerMembers.sharedObjects = {&vello::makeSharedObjectRegistry,
                                                       &vello::destroySharedObjectRegistry};
    m_globals.factories.playerMembers.cameras = {&ovrik::makePlayerCameras, &ovrik::destroyPlayerCameras};
    // The older engine's families above the player, each into its slots of the native
    // table (the families inside the player are the table's own).
    vello::installXmlSocketNatives();
    vello::installMemberInstaller();
    vello::installObjectNatives();
    vello::installTransformNatives();
    vello::installColorTransformNatives();
    vello::installFilterNatives();
    vello::installXMLNatives();
    vello::installXMLTokenArray();
    vello::installLoadDecisions();
    vello::installArrayNatives();
    vello::installStringNatives();
    vello::installDateNatives();
    vello::installLocalConnectionNatives();
    vello::installNumberNatives();
    vello::installSmallFamilies();
    vello::installGlobalTextFunctions();
    vello::installBitmapDataNatives();
    vello::installDrawingNatives();
    vello::installTextFieldNatives();
    vello::installTextFormatNatives();
    vello::installStyleSheetNatives();
    vello::installClipEventNatives();
    vello::installExternalInterfaceNatives();
    vello::installClipNatives();
    vello::installColorNatives();
    vello::installTextSnapshotNatives();
    vello::installNetConnectionNatives();
    vello::installNetStreamNatives();
    vello::installLoadVarsNatives();
    vello::installMovieClipLoaderNatives();
    vello::installSoundNatives();
    vello::installFileReferenceNatives();
    vello::installVideoKeyNatives();
    vello::installButtonSelectionNatives();
    vello::installStageNatives();
    if (const GlobalsSetUp& setUp = globalsSetUp())
        setUp(m_globals);
    m_globals.init();
    m_player = m_globals.createPlayer(m_gc);
    m_application = platform::Application::shared();
}

LinuxSWFPlayer::~LinuxSWFPlayer()
{
    vello::CorePlayer::destroy(std::exchange(m_player, nullptr));
    m_application = nullptr;
    // The globals end with the members. The singleton goes with its object, so that a
    // runtime made again after teardown gets a player object of its own.
    if (singleton() == this)
        singleton() = nullptr;
}

void LinuxSWFPlayer::shutdownPlayer()
{
    if (m_player)
        m_player->shutdown();
}

} // namespace runtime
