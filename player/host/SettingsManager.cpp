#include "player/host/SettingsManager.h"

#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"

#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityDecisionCallout.h"
#include "net/http/security/SecurityScopes.h"

#include "memory/SizeClassMalloc.h"

#include <new>
#include <utility>
#include <variant>

namespace vello {

namespace {

// The store's objects are made and found as code of the player's own user interface,
// whichever movie's code asked.
class UiContextScope : public StrictModeManager {
public:
    explicit UiContextScope(CorePlayer& player)
        : StrictModeManager(player, player.securityContexts().getPlayerUiContext())
    {
    }
};

// A callout's setting as a value, and back: none is null.
void fromSettingValue(ScriptAtom& out, const SecuritySettingValue& value, CorePlayer& player)
{
    if (const bool* flag = std::get_if<bool>(&value))
        out.setBoolean(*flag);
    else if (const int32_t* number = std::get_if<int32_t>(&value))
        out.setInt(*number, player);
    else
        out.setNull();
}

SecuritySettingValue toSettingValue(const ScriptAtom& value)
{
    if (value.word() == ScriptAtom::kTrue || value.word() == ScriptAtom::kFalse)
        return value.word() == ScriptAtom::kTrue;
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    return std::monostate();
}

struct SettingDefault {
    enum Kind : uint8_t { kInt, kBool, kText, kObject };
    const char* name;
    Kind kind;
    int32_t value = 0;
    // Written only while the globals have the debugger on.
    bool debuggerOnly = false;
};

constexpr SettingDefault kDefaults[] = {
    {"gain", SettingDefault::kInt, 50},
    {"echosuppression", SettingDefault::kBool, 0},
    {"defaultmicrophone", SettingDefault::kText},
    {"defaultcamera", SettingDefault::kText},
    {"defaultklimit", SettingDefault::kInt, 100},
    {"defaultalways", SettingDefault::kBool, 0},
    {"crossdomainAllow", SettingDefault::kBool, 0},
    {"crossdomainAlways", SettingDefault::kBool, 0},
    {"secureCrossDomainCacheSize", SettingDefault::kInt, -1},
    {"allowThirdPartyLSOAccess", SettingDefault::kBool, 1},
    {"trustedPaths", SettingDefault::kObject},
    {"safefullscreen", SettingDefault::kBool, 0},
    {"disallowP2PUplink", SettingDefault::kBool, 0},
    {"debuggerLocalhost", SettingDefault::kBool, 1, true},
    {"debuggerMachine", SettingDefault::kText, 0, true},
    {"debuggerDontShow", SettingDefault::kBool, 1, true},
};

void makeDefault(ScriptAtom& out, const SettingDefault& setting, CorePlayer& player)
{
    switch (setting.kind) {
    case SettingDefault::kInt:
        out.setInt(setting.value, player);
        break;
    case SettingDefault::kBool:
        out.setBoolean(setting.value != 0);
        break;
    case SettingDefault::kText:
        out.setCString(player, "", player.version().currentSwfVersion());
        break;
    case SettingDefault::kObject:
        out.setNewObject(player);
        break;
    }
}

} // namespace

// The frame of every read and write: the user interface's code runs, the player's
// settings-access flag is set, and the value stack comes back to its height.
class SettingsAccess::Frame {
public:
    explicit Frame(CorePlayer& player)
        : m_scope(player)
        , m_player(player)
        , m_savedFlag(std::exchange(player.security().m_settingsAccess, true))
        , m_stackHeight(player.stack().count())
    {
    }
    ~Frame()
    {
        m_player.security().m_settingsAccess = m_savedFlag;
        m_player.stack().shrinkTo(m_stackHeight);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

private:
    // Left last.
    UiContextScope m_scope;
    CorePlayer& m_player;
    bool m_savedFlag;
    uint32_t m_stackHeight;
};

// ---- The cache.

SettingsAccess::SettingsCache::~SettingsCache()
{
    m_root.release();
    unregister();
}

void* SettingsAccess::SettingsCache::operator new(size_t size)
{
    if (void* block = Gelmo::SizeClassMalloc::allocGlobal(size))
        return block;
    throw std::bad_alloc();
}

void SettingsAccess::SettingsCache::operator delete(void* block)
{
    Gelmo::SizeClassMalloc::freeGlobal(block);
}

SettingsAccess::SettingsCache& SettingsAccess::getCache()
{
    if (!m_cache) {
        const UiContextScope scope(m_player);
        auto cache = std::make_unique<SettingsCache>(m_player.gc());
        ScriptAtom root;
        root.setNewObject(m_player);
        cache->m_root.copy(root);
        m_cache = std::move(cache);
    }
    return *m_cache;
}

void SettingsAccess::releaseCache()
{
    m_cache.reset();
}

// ---- Reads and writes.

void SettingsAccess::get(ScriptAtom& out, SecurityContext* context, const char* name)
{
    const Frame frame(m_player);
    out.release();
    if (SecurityDecisionCallout* const callout = context ? context->getDecisionCallout() : nullptr) {
        SecuritySettingValue answer;
        if (callout->getSetting(context, name, answer) == SecurityDecisionCallout::kAllow) {
            fromSettingValue(out, answer, m_player);
            return;
        }
    }
    ScriptAtom key;
    entryKey(key, context);
    if (ScriptProperty* setting = findSetting(key, name))
        out.copy(setting->m_value);
}

void SettingsAccess::set(SecurityContext* context, const char* name, const ScriptAtom& value, bool overwrite)
{
    const Frame frame(m_player);
    SecurityDecisionCallout* const callout = context ? context->getDecisionCallout() : nullptr;
    if (callout && callout->setSetting(context, name, toSettingValue(value)) == SecurityDecisionCallout::kAllow)
        return;
    ScriptObject* const root = getCache().m_root.object();
    ScriptAtom key;
    entryKey(key, context);
    ScriptObject* entry = findEntry(key);
    if (!entry) {
        ScriptAtom made;
        made.setNewObject(m_player);
        entry = made.object();
        root->setMember(key, made);
    }
    ScriptAtom member;
    m_player.scriptNames().makeName(member, name);
    if (overwrite || !entry->findMember(member))
        entry->setMember(member, value);
}

void SettingsAccess::setShared(const char* name, const ScriptAtom& value, bool overwrite)
{
    set(nullptr, name, value, overwrite);
}

void SettingsAccess::applyDefaults()
{
    const PlayerUiActionScope scope(m_player);
    const CoreGlobals* const globals = m_player.globals();
    const bool debugger = globals && globals->debuggerEnabled;
    ScriptAtom shared;
    entryKey(shared, nullptr);
    for (const SettingDefault& setting : kDefaults) {
        // Only what the entry lacks: a default never replaces what was written, and no
        // default's value is made for nothing.
        if ((setting.debuggerOnly && !debugger) || findSetting(shared, setting.name))
            continue;
        ScriptAtom value;
        makeDefault(value, setting, m_player);
        setShared(setting.name, value, false);
    }
}

void SettingsAccess::getShared(ScriptAtom& out, const char* name)
{
    applyDefaults();
    get(out, nullptr, name);
}

// ---- Keys.

void SettingsAccess::settingsDomain(ScriptAtom& out, const SecurityContext& context)
{
    out.assignCString(m_player, settingsDomainText(context.getOwnOrParentUrl()), m_player.version().currentSwfVersion());
}

void SettingsAccess::entryKey(ScriptAtom& out, SecurityContext* context)
{
    if (!context) {
        m_player.scriptNames().makeName(out, "*");
        return;
    }
    ScriptAtom domain;
    settingsDomain(domain, *context);
    m_player.scriptConversions().toName(out, domain);
}

ScriptObject* SettingsAccess::findEntry(const ScriptAtom& key)
{
    if (!m_cache)
        return nullptr;
    ScriptProperty* const entry = m_cache->m_root.object()->findMember(key);
    return entry && entry->m_value.tag() == ScriptAtom::kObject ? entry->m_value.object() : nullptr;
}

ScriptProperty* SettingsAccess::findSetting(const ScriptAtom& key, const char* name)
{
    ScriptObject* const entry = findEntry(key);
    if (!entry)
        return nullptr;
    ScriptAtom member;
    m_player.scriptNames().makeName(member, name);
    return entry->findMember(member);
}

// ---- The typed operations.

SettingsManager* SettingsManager::create(CorePlayer& player)
{
    return new SettingsManager(player);
}

void SettingsManager::destroy(SettingsManager* manager)
{
    delete manager;
}

bool SettingsManager::getBool(const char* name)
{
    ScriptAtom value;
    m_access.getShared(value, name);
    const bool result = m_player.toBoolean(value);
    value.release();
    return result;
}

int32_t SettingsManager::getInt(const char* name)
{
    ScriptAtom value;
    m_access.getShared(value, name);
    const int32_t result = value.tag() == ScriptAtom::kInteger ? value.intValue()
                                                                : int32_t(CorePlayer::toUint32(m_player.toNumber(value)));
    value.release();
    return result;
}

void SettingsManager::getValue(const char* name, ScriptAtom& out)
{
    ScriptAtom value;
    m_access.getShared(value, name);
    StringRep16* text = nullptr;
    m_player.scriptConversions().toStringRep(text, value);
    value.release();
    out.assignStringRep(text);
}

void SettingsManager::setBool(const char* name, bool value)
{
    ScriptAtom atom;
    atom.setBoolean(value);
    m_access.setShared(name, atom, true);
}

void SettingsManager::setInt(const char* name, int32_t value)
{
    ScriptAtom atom;
    atom.setInt(value, m_player);
    m_access.setShared(name, atom, true);
}

void SettingsManager::setNumber(const char* name, double value)
{
    ScriptAtom atom;
    atom.setNumber(m_player, value);
    m_access.setShared(name, atom, true);
}

void SettingsManager::setValue(const char* name, const ScriptAtom& value)
{
    m_access.setShared(name, value, true);
}

} // namespace vello
