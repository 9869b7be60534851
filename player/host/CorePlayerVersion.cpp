// The version text, the capabilities the older engine's capabilities object shows, the
// server string, the bitmap limits of the SWF version in force and the canvases of bitmap
// data.
#include "player/host/CorePlayer.h"
#include "player/host/CoreGlobals.h"
#include "player/host/PlayerCapabilities.h"
#include "player/host/View.h"

#include "player/display/DisplayList.h"

#include "player/objects/ScriptObject.h"

#include <string>

namespace vello {

namespace {

constexpr const char* kPlayerType = "Desktop";
constexpr const char* kMaxLevelIDC = "5.1";

// Spaces as "%20", and commas as "%2C" when asked.
std::string escapeForServer(const std::string& text, bool commas)
{
    std::string out;
    for (const char c : text) {
        if (c == ' ')
            out += "%20";
        else if (c == ',' && commas)
            out += "%2C";
        else
            out += c;
    }
    return out;
}

bool debuggerFlag(const CorePlayer& player)
{
    return player.globals() && player.globals()->debuggerEnabled;
}

} // namespace

int32_t CorePlayer::maxBitmapWidth()
{
    return m_version.currentSwfVersion() < 10 ? 2880 : 8192;
}

int32_t CorePlayer::maxBitmapHeight()
{
    return maxBitmapWidth();
}

render::Canvas* CorePlayer::createBitmapCanvas(void* view, int32_t width, int32_t height, int32_t format,
                                               uint32_t flags)
{
    // A canvas's view is the player's view; the display list keeps it as its base.
    coreplayer::View* maker = static_cast<coreplayer::View*>(view);
    if (!maker) {
        DisplayList* const stage = mainDisplayList();
        maker = stage && stage->view ? static_cast<coreplayer::View*>(stage->view) : nullptr;
    }
    return maker ? maker->createCanvas(width, height, format, flags) : nullptr;
}

int32_t CorePlayer::mainRasterScale()
{
    DisplayList* const stage = mainDisplayList();
    return stage ? stage->rasterScale() : BitmapHost::mainRasterScale();
}

void CorePlayer::setCapabilitiesProperties(CapabilitiesRecord& record, CapabilitiesGetter& getter)
{
    fillCapabilitiesObject(record, getter.target);
}

void CorePlayer::fillCapabilitiesObject(CapabilitiesRecord& record, ScriptObject* target)
{
    if (m_globals) {
        record.avHardwareDisable = m_globals->isAVHardwareDisabledFor(nullptr);
        record.localFileReadDisable = m_globals->isLocalFileReadDisabledFor(nullptr);
        record.screenDPI = m_globals->screenDPI;
    }
    if (!target)
        return;
    const int version = m_version.currentSwfVersion();
    const auto text = [&](const char* name, const char* value) {
        ScriptAtom key;
        scriptNames().makeName(key, name);
        ScriptAtom atom;
        atom.setCString(*this, value ? value : "", version);
        target->setMember(key, atom);
    };
    const auto flag = [&](const char* name, bool value) {
        ScriptAtom key;
        scriptNames().makeName(key, name);
        ScriptAtom atom;
        atom.setBoolean(value);
        target->setMember(key, atom);
    };
    buildServerString(*this);
    text("serverString", m_version.m_serverString.c_str());
    text("version", record.version);
    flag("hasAudio", record.hasAudio);
    flag("hasStreamingAudio", record.hasStreamingAudio);
    flag("hasStreamingVideo", record.hasStreamingVideo);
    flag("hasEmbeddedVideo", record.hasEmbeddedVideo);
    flag("hasMP3", record.hasMP3);
    flag("hasAudioEncoder", record.hasAudioEncoder);
    flag("hasVideoEncoder", record.hasVideoEncoder);
    flag("hasAccessibility", record.hasAccessibility);
    flag("hasPrinting", record.hasPrinting);
    flag("hasScreenPlayback", record.hasScreenPlayback);
    flag("hasScreenBroadcast", record.hasScreenBroadcast);
    flag("isDebugger", record.isDebugger);
    text("playerType", record.playerType);
    flag("avHardwareDisable", record.avHardwareDisable);
    flag("localFileReadDisable", record.localFileReadDisable);
    flag("windowlessDisable", record.windowlessDisable);
    flag("hasTLS", record.hasTLS);
    text("maxLevelIDC", record.maxLevelIDC);
    flag("isEmbeddedInPeltra", record.isEmbeddedInPeltra);
    ScriptAtom key;
    scriptNames().makeName(key, "screenDPI");
    ScriptAtom dpi;
    dpi.setNumber(*this, double(record.screenDPI));
    target->setMember(key, dpi);
}

void CorePlayer::capabilitiesQuery(ScriptObject* target)
{
    CapabilitiesGetter getter;
    getter.player = this;
    getter.target = target;
    fillCapabilities(getter);
}

void fillCapabilities(CapabilitiesGetter& getter)
{
    CorePlayer& player = *getter.player;
    if (getter.kind == 0 && !getter.ran) {
        CapabilitiesRecord record;
        record.version = PlayerVersion::kVersionText;
        record.hasAudio = true;
        record.hasStreamingAudio = true;
        record.hasStreamingVideo = true;
        record.hasEmbeddedVideo = true;
        record.hasMP3 = true;
        record.hasAudioEncoder = true;
        record.hasVideoEncoder = true;
        record.isDebugger = debuggerFlag(player);
        record.playerType = kPlayerType;
        record.windowlessDisable = true;
        record.hasTLS = true;
        record.maxLevelIDC = kMaxLevelIDC;
        getter.ran = true;
        player.setCapabilitiesProperties(record, getter);
        player.addPlatformCapabilities(getter.target, player.version().rootSwfVersion());
    } else if (getter.kind == 1 && getter.out) {
        // The one number this getter answers: the screen DPI of the platform globals.
        getter.out->setNumber(player, player.globals() ? double(player.globals()->screenDPI) : 72.0);
    }
}

void setVersionVariable(CorePlayer& player, ScriptObject* levelRoot)
{
    if (!levelRoot)
        return;
    ScriptAtom value;
    value.setCString(player, PlayerVersion::kVersionText, player.version().rootSwfVersion());
    levelRoot->setMember(player.scriptNames().names().m_nameVersion, value);
}

void buildServerString(CorePlayer& player)
{
    CoreGlobals* globals = player.globals();
    const std::string version = escapeForServer(PlayerVersion::kVersionText, true)
                                + escapeForServer(player.hostDetailsText(player.version().rootSwfVersion()), false);
    const bool avHardwareDisable = globals && globals->isAVHardwareDisabledFor(nullptr);
    const bool localFileReadDisable = globals && globals->isLocalFileReadDisabledFor(nullptr);
    const int32_t dpi = globals ? int32_t(globals->screenDPI) : 72;
    player.version().m_serverString.format(
        "A=%b&SA=%b&SV=%b&EV=%b&MP3=%b&AE=%b&VE=%b&ACC=%b&PR=%b&SP=%b&SB=%b&DEB=%b&V=%s&PT=%s&AVD=%b&LFD=%b&WD=%b&TLS=%b&ML=%s&DP=%d",
        1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, int(debuggerFlag(player)), version.c_str(), kPlayerType, int(avHardwareDisable),
        int(localFileReadDisable), 1, 1, kMaxLevelIDC, dpi);
}

} // namespace vello
