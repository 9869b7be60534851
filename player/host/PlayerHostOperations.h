// The operations a host overrides on its player (`LinuxPlayer`, the test players): the
// platform's answers to the player's questions, with their defaults for a host that has
// none. The player derives from this class; those it implements itself are declared here
// without a body and defined by `CorePlayer`.
#pragma once

#include "net/http/security/PolicyFile.h"

#include "memory/GCHeap.h"
#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gelmo {
class TThreadWait;
}

namespace vello {

class CorePlayer;
class RichEdit;
class ScriptObject;
class SecurityContext;
class URLRequest;
struct HostRecord;
struct HostInnerRecord;
struct HostPlayerRecord;

// A host's answer to a domain's permission request.
struct DomainPermissionDecision {
    static constexpr int32_t kUndecided = 0;
    static constexpr int32_t kGranted = 1;
    static constexpr int32_t kRefused = 2;
    int32_t decision = kUndecided;
};

class PlayerHostOperations {
public:
    virtual ~PlayerHostOperations() = default;

    // After an abort; nothing on this platform.
    virtual void postAbortHook(int, Gelmo::MemoryStatus) {}

    // Kind 1 writes the statistics line; other kinds are the application shell's.
    virtual void reportStatistics(int32_t kind, int32_t period) = 0;

    // A copy of the list (built on first use when gestures are supported), or null.
    virtual std::unique_ptr<std::vector<std::string>> getSupportedGestures() = 0;
    // Null or empty empties the list and clears the capability bit; anything else
    // replaces the list and sets it.
    virtual void setSupportedGestures(const std::vector<std::string>* gestures) = 0;
    virtual void buildSupportedGestures() = 0;

    virtual HostRecord* getHostRecord() = 0;
    virtual void setHostRecord(HostRecord* record) = 0;
    virtual HostInnerRecord* hostRecordInner() = 0;
    virtual HostPlayerRecord* hostRecordOuter() = 0;
    virtual void* hostScriptObject() = 0;

    // -- Virtual operations, in slot order. --

    // A memory notice: kind 3 (aborted) and kind 0 (release request) go to the
    // out-of-memory reaction, as the heap's own notices do; others do nothing.
    virtual void notifyLifecycle(int value, int kind) = 0;
    // Capability bits of the host platform.
    virtual uint32_t platformFlags() { return 0; }
    virtual void setSystemIdleMode(bool) {}
    // Under the entry protocol: "activate" or "deactivate" to the script side, the
    // active state, and on deactivation the focus put aside.
    virtual void setActive(bool active) = 0;
    // Stops the pacer and releases, in order, everything that can call back into the
    // player; a second call changes nothing.
    virtual void shutdown() = 0;
    // The input modes the host supports (bit 1 touch, bit 2 gestures).
    virtual uint32_t supportedTouchModes() = 0;
    virtual uint8_t getInputMode() = 0;
    // Stores a mode of 0 or one whose bits the host supports; false otherwise.
    virtual bool setInputMode(uint8_t mode) = 0;
    // Asks the main thread to run one tick and returns when it ran (or was cancelled).
    // Pacer thread.
    virtual void requestFrameOnMainThread(Gelmo::TThreadWait*) {}
    // Shutdown frees every frame request blocked in `requestFrameOnMainThread` and
    // refuses new ones (true) until the pacer thread has stopped (false).
    virtual void cancelFrameRequests(bool) {}
    virtual void framePacerStarted(double) {}
    virtual bool framePacerWillWait(double) { return true; }
    virtual void framePacerStopped() {}
    // Pacing thread (true) or platform frame timer (false).
    virtual bool usesFramePacerThread() { return true; }
    // The player that owns the URL streams; the player itself.
    virtual CorePlayer* urlStreamOwner() = 0;
    // A repeating platform timer that ticks the player; false when none started.
    virtual bool startPlatformFrameTimer(int32_t, int32_t) { return false; }
    virtual void stopPlatformFrameTimer() {}
    virtual void initWorkingDirectory() {}
    // Opens a navigation request's URL in the system's handler; false when it did not.
    virtual bool openNavigationUrl(const char*) { return false; }
    // The application shell's handling of a navigation the host asked for.
    virtual void hostNavigationRequest(const URLRequest&) {}
    // The next operation after the host actions manager's for a URL and target.
    virtual int32_t hostGetUrl(const char*, const char*, bool) { return 1; }
    virtual int answerDialogRequest() { return 0; }
    // A local-trust request: answered at once while the host actions manager is idle,
    // else kept for the next frame.
    virtual void postTrustRequest(const char* path, const char* text, bool flag) = 0;
    virtual int answerTrustRequest(const char*, const char*, bool) { return 1; }
    virtual int hostFocusHook(int) { return 0; }
    // The native text editor's keyboard came (4, with a field edited) or went (0); this
    // host has no use for it.
    virtual void softKeyboardNotice(int32_t) {}
    // The focused text field's stage bounds and caret or selection rectangle (stage
    // twips), for the host's own text input to follow; ignored here.
    virtual void hostTextInputRect(RichEdit*, const render::SRECT&, const render::SRECT&) {}
    // Queries of the stage's display-list view client: 1 and 0 without one.
    virtual int viewClientQueryA() = 0;
    virtual int viewClientQueryB() = 0;
    virtual void frameAdvancedHook() {}
    // Marks the stage's layout dirty.
    virtual void markDirtyFlag() = 0;
    virtual bool isKind19(const int32_t* argument) { return argument && argument[0] == 19; }
    // The host's activation: kept as the host's state, then `setActive`.
    virtual void setActiveFromHost(bool active) = 0;

    // -- Host answers with neutral defaults. --

    // The URL of the page that hosts the player, from its first or `second` operation:
    // status 0 with the URL, 1 no page known (this host), 2 refused.
    virtual int32_t hostPageUrl(bool /*second*/, std::string& /*url*/) { return 1; }
    // The host's URL hook hears of a refused URL with a code (0, 50, 51, 95); by default
    // it passes to `filterUrlThroughHost`.
    virtual void notifyUrlFilter(const char* url, const char* callerUrl, int32_t code) = 0;
    // The settings manager asks the user whether `callerDomain` may read `targetDomain`;
    // this host shows nothing, so the request waits.
    virtual void promptForConsent(const char* /*callerDomain*/, const char* /*targetDomain*/) {}
    // A request's URL as the host resolves it; by default the URL itself.
    virtual std::string resolveRequestUrl(const char* url, const SecurityContext*) { return url ? url : ""; }
    // The host's localized text by number (57-59: policy-file message prefixes): the
    // text's key, "IDS_<?>" for a number without one.
    virtual std::string localizedText(int number) { return policyMessageKey(number); }
    // The host's details text for the server string ("&M=..."), for a SWF version.
    virtual std::string hostDetailsText(int) { return {}; }
    // The host's own capabilities of the capabilities object, for a SWF version.
    virtual void addPlatformCapabilities(ScriptObject*, int) {}
    // The host's command handler ("FSCommand:quit" when playback aborts).
    virtual void hostCommand(const char*, const char*, bool) {}
    // A script asks for the window `handle` names to take a size in pixels (`flag` 0: the
    // width was set, 1: the height). This host keeps its window's size.
    virtual void requestWindowSize(uintptr_t /*handle*/, int32_t /*width*/, int32_t /*height*/, int32_t /*flag*/) {}
    // Whether the player's window shows; a hidden player's frame waits are throttled.
    virtual bool isPlayerVisible() { return true; }
    // -- The container that embeds the player, which ExternalInterface scripts. This
    // host embeds none: nothing is evaluated or called and callback names go nowhere.

    virtual bool hostHasScriptingContainer() { return false; }
    // The container's id of the player object.
    virtual std::optional<std::string> hostContainerObjectId() { return std::nullopt; }
    // The container evaluates `script` (UTF-8): its result text, or nothing.
    virtual std::optional<std::string> hostEvaluateScript(const char* /*script*/) { return std::nullopt; }
    // An `invoke` request (UTF-8 XML) to the container: its reply, or nothing.
    virtual std::optional<std::string> hostCallOut(const char* /*request*/) { return std::nullopt; }
    // A callback of this name was registered or replaced.
    virtual void hostCallbackAdded(const char* /*name*/) {}

    // Whether content of a domain other than the hosting page's may keep local shared
    // objects, asked when neither its domain nor the settings decide: by default it may.
    virtual bool allowsThirdPartyStorage(const SecurityContext* /*content*/) { return true; }
    // The host's decision on a permission a domain asks for, written into `result` and
    // answered; by default the host decides nothing and the record stays as it was.
    virtual DomainPermissionDecision& domainPermissionDecision(DomainPermissionDecision& result, const char* /*domain*/,
                                                               uint8_t /*kind*/, const char* /*detail*/,
                                                               int32_t /*value*/, const SecurityContext* /*context*/)
    {
        return result;
    }
    // The same question in its wider form: this host's own decision, the kind narrowed
    // to a byte.
    virtual DomainPermissionDecision& forwardDomainPermissionDecision(DomainPermissionDecision& result,
                                                                      const char* domain, int32_t kind,
                                                                      const char* detail, int32_t value,
                                                                      const SecurityContext* context)
    {
        return domainPermissionDecision(result, domain, uint8_t(kind), detail, value, context);
    }

    // Whether the host's settings dialog is up, which keeps scripts from entering full
    // screen. This host has none.
    virtual bool isSettingsDialogVisible() { return false; }

    // -- What the device offers for input (Keyboard, Mouse and Multitouch ask). --

    // Whether the device has an on-screen keyboard: the player asks its stage view's
    // client.
    virtual bool hasVirtualKeyboard() = 0;
    // The kinds of physical keyboard attached: bit 0 alphanumeric, bit 1 keypad.
    virtual uint32_t physicalKeyboardType() { return 0; }
    // Whether the lock key `keyCode` (20 caps lock, 144 num lock) is on.
    virtual bool isKeyToggled(int32_t /*keyCode*/) { return false; }
    // The key codes of the modifier keys, which input events are read with.
    static constexpr int32_t kCommandKeyCode = 15;
    static constexpr int32_t kShiftKeyCode = 16;
    static constexpr int32_t kControlKeyCode = 17;
    static constexpr int32_t kAltKeyCode = 18;
    // Whether the key `keyCode` is held down now.
    virtual bool isKeyDown(int32_t /*keyCode*/) { return false; }
    // Whether a pointer cursor is shown: the player asks its stage view's client.
    virtual bool supportsCursor() = 0;
    // Shows cursor `kind` (the view's kinds: 0 none, 1 arrow, 2 hand, 3 beam) on the host.
    virtual void setCursor(int32_t /*kind*/) {}
    // The most touch points the device follows at once.
    virtual int32_t maxTouchPoints() { return 0; }
    // The screen's touch kind: 0 none, 1 finger, 2 stylus.
    virtual int32_t touchscreenKind() { return 0; }
};

} // namespace vello
