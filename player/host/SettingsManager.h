// The player's settings: the user's privacy and preference choices (microphone gain,
// default devices, full-screen and peer-to-peer choices, the debugger connection, the
// local security path) in a store of the older engine's plain objects, and the fixed
// answers this platform gives to the user-permission questions of the media, storage and
// networking code.
//
// The store is keyed by a settings domain, then by a setting's name; the shared entry
// "*" holds the player-wide settings, and every typed operation here reads and writes
// it. It lives in memory for the life of the player: nothing is read from or written to
// disk, and no two players share it. Main thread only, inside the player's entry.
#pragma once

#include <string>

#include "player/objects/ScriptAtom.h"

#include "memory/GCRoot.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vello {

class CorePlayer;
class ScriptObject;
class ScriptProperty;
class SecurityContext;

// The store itself.
class SettingsAccess {
public:
    // The store's root object, a collector root for as long as the store exists: each
    // member is a settings domain whose value is a plain object of that domain's
    // settings. The root is a counted reference.
    class SettingsCache final : public Gelmo::GCRoot {
    public:
        explicit SettingsCache(Gelmo::GC* gc)
            : Gelmo::GCRoot(gc)
        {
        }
        ~SettingsCache() override;

        // From the heap's small-object allocator: the root range is the whole block.
        static void* operator new(size_t size);
        static void operator delete(void* block);

        ScriptAtom m_root;
    };

    explicit SettingsAccess(CorePlayer& player)
        : m_player(player)
    {
    }
    SettingsAccess(const SettingsAccess&) = delete;
    SettingsAccess& operator=(const SettingsAccess&) = delete;

    // The cache, made with a new root object on first use.
    SettingsCache& getCache();
    // The setting `name` of the context's settings domain ("*" without a context), or
    // undefined when it was never written. `out` takes a counted copy.
    void get(ScriptAtom& out, SecurityContext* context, const char* name);
    // Writes the setting, making the domain's entry when it has none; an existing
    // setting is replaced only with `overwrite`.
    void set(SecurityContext* context, const char* name, const ScriptAtom& value, bool overwrite);
    void setShared(const char* name, const ScriptAtom& value, bool overwrite);
    // Writes every default the shared entry lacks; the debugger's only while the
    // globals have the debugger on.
    void applyDefaults();
    // The shared setting, its default when nobody wrote it.
    void getShared(ScriptAtom& out, const char* name);
    // The store goes (the player's shutdown); a later use makes a new one.
    void releaseCache();

    // The settings domain of a context: "local" for content from a local file, else the
    // host of its URL (its parent's while it inherits), as a string value.
    void settingsDomain(ScriptAtom& out, const SecurityContext& context);

private:
    class Frame;

    // The entry key of a context ("*" without one), as a name.
    void entryKey(ScriptAtom& out, SecurityContext* context);
    ScriptObject* findEntry(const ScriptAtom& key);
    ScriptProperty* findSetting(const ScriptAtom& key, const char* name);

    CorePlayer& m_player;
    std::unique_ptr<SettingsCache> m_cache;
};

// The player's debugger connection settings (CorePlayer::readDebuggerSettings).
struct DebuggerSettings {
    bool localHost = false;
    std::string machine;
    // The machine name was written.
    bool machineChanged = false;
    bool dontShow = false;
    bool listenForConnection = false;
    int32_t port = 0;
};

class SettingsManager {
public:
    // The player's factory pair.
    static SettingsManager* create(CorePlayer& player);
    static void destroy(SettingsManager* manager);

    explicit SettingsManager(CorePlayer& player)
        : m_access(player)
        , m_player(player)
    {
    }
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    SettingsAccess& access() { return m_access; }

    // ---- The shared settings, typed. A setting nobody wrote reads as its default, and
    // one without a default as undefined: false, 0, the text of undefined.
    // The value's truth under the older engine's rules.
    bool getBool(const char* name);
    // An integer as it is; any other value through the number conversion and ToUint32.
    int32_t getInt(const char* name);
    // The value's text, as a string value.
    void getValue(const char* name, ScriptAtom& out);
    void setBool(const char* name, bool value);
    void setInt(const char* name, int32_t value);
    void setNumber(const char* name, double value);
    void setValue(const char* name, const ScriptAtom& value);

    // ---- The user-permission questions, answered alike for every caller here: no user
    // decision mutes a device, limits storage, trusts a path or refuses the uplink.
    bool isMediaMuted() const { return false; }
    // -2: no storage limit; every flush may write.
    int32_t getStorageLimit() const { return -2; }
    // 0: no user decision.
    int32_t isUserTrustedPath(const char* /*path*/) const { return 0; }
    int32_t getLocalTrustDecision() const { return 0; }
    bool isP2PUplinkDisallowed() const { return false; }
    int32_t adjustStageLayout(int32_t layout) const { return layout; }
    void close() {}
    void onUrlRequest(const char* /*url*/) {}
    void onFrame() {}

private:
    SettingsAccess m_access;
    CorePlayer& m_player;
};

} // namespace vello
