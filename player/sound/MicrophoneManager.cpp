#include "player/sound/MicrophoneManager.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/sound/SoundHost.h"

#include "platform/MicrophoneList.h"

#include "net/http/security/PlayerSecurity.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include <cstring>
#include <string>

namespace vello {

CTMicrophoneManager::CTMicrophoneManager(CoreGlobals* owner, platform::MicrophoneList* microphones)
    : m_owner(owner)
    , m_microphones(microphones)
{
}

CTMicrophoneManager::~CTMicrophoneManager()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    while (MicrophoneDevice* device = m_devices) {
        m_devices = device->m_next;
        delete device;
    }
}

void CTMicrophoneManager::addDevice(MicrophoneDevice* device)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    MicrophoneDevice** tail = &m_devices;
    while (*tail)
        tail = &(*tail)->m_next;
    device->m_next = nullptr;
    *tail = device;
}

namespace {

bool sameName(const MicrophoneDevice& a, const MicrophoneDevice& b)
{
    return a.name() && b.name() ? std::strcmp(a.name(), b.name()) == 0 : a.name() == b.name();
}

// Takes `device` off the list at `link` and pushes it at the head of `to`.
void moveHead(MicrophoneDevice** link, MicrophoneDevice*& to)
{
    MicrophoneDevice* const device = *link;
    *link = device->m_next;
    device->m_next = to;
    to = device;
}

} // namespace

MicrophoneDevice* CTMicrophoneManager::refresh(SoundHost& player)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    MicrophoneDevice* old = m_devices;
    m_devices = nullptr;
    m_enumerated = true;
    const int32_t count = deviceCount();
    const int32_t gain = player.readIntegerSetting("gain");
    const bool echo = player.readBooleanSetting("echosuppression");
    // The last index ends up first, as each new device is pushed at the head.
    MicrophoneDevice* fresh = nullptr;
    for (int32_t index = 0; index < count; ++index) {
        auto* const device = new MicrophoneDevice(index, gain, echo, m_owner);
        device->m_next = fresh;
        fresh = device;
    }
    MicrophoneDevice* result = nullptr;
    MicrophoneDevice* unused = nullptr;
    while (fresh) {
        MicrophoneDevice** match = &old;
        while (*match && ((*match)->index() == -1 || !sameName(**match, *fresh)))
            match = &(*match)->m_next;
        if (*match) {
            // The old device keeps its object, settings and listeners under the new index.
            (*match)->setIndex(fresh->index());
            moveHead(match, result);
            moveHead(&fresh, unused);
        } else {
            moveHead(&fresh, result);
        }
    }
    while (MicrophoneDevice* device = unused) {
        unused = device->m_next;
        delete device;
    }
    m_devices = result;
    return old;
}

void CTMicrophoneManager::retire(MicrophoneDevice* device)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    device->setIndex(-1);
    addDevice(device);
}

MicrophoneDevice* CTMicrophoneManager::findDevice(int32_t index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (MicrophoneDevice* device = m_devices; device; device = device->m_next)
        if (device->index() == index)
            return device;
    return nullptr;
}

MicrophoneDevice* CTMicrophoneManager::findOrCreateDevice(int32_t index, int32_t gain, bool useEchoSuppression)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (MicrophoneDevice* device = findDevice(index))
        return device;
    auto* const device = new MicrophoneDevice(index, gain, useEchoSuppression, m_owner);
    device->m_next = m_devices;
    m_devices = device;
    return device;
}

int32_t CTMicrophoneManager::deviceCount() { return m_microphones ? m_microphones->count() : 0; }

int32_t CTMicrophoneManager::defaultDeviceIndex() { return m_microphones ? m_microphones->defaultIndex() : 0; }

void CTMicrophoneManager::deviceName(SoundHost& player, int32_t index, ScriptAtom& out)
{
    char* name = newDeviceName(index);
    if (!name) {
        out.setUndefined();
        return;
    }
    out.setCString(player, name, player.version().currentSwfVersion());
    freeCString(name);
}

char* CTMicrophoneManager::newDeviceName(int32_t index)
{
    if (!m_microphones || index < 0 || index >= m_microphones->count())
        return nullptr;
    return duplicateCString(m_microphones->name(index).c_str());
}

// ---- The player's manager.

CoreMicrophoneManager::CoreMicrophoneManager(SoundHost& player)
    : m_player(player)
    , m_prototypeRoot(player.gc(), &m_prototype, sizeof m_prototype)
{
}

CoreMicrophoneManager::~CoreMicrophoneManager()
{
    clear();
    m_prototype.release();
}

ScriptObject* CoreMicrophoneManager::prototype()
{
    if (m_prototype.isUndefined())
        m_prototype.copy(ScriptAtom::fromWord(uintptr_t(m_player.newScriptObject()) | ScriptAtom::kObject));
    return m_prototype.object();
}

void CoreMicrophoneManager::refreshDevices()
{
    CTMicrophoneManager* const manager = platformManager();
    if (!manager)
        return;
    MicrophoneDevice* old = manager->refresh(m_player);
    while (MicrophoneDevice* device = old) {
        old = device->m_next;
        device->m_next = nullptr;
        // A device is shared by every player: one that any instance still listens to
        // keeps working for it, under index -1.
        if (device->listeners())
            manager->retire(device);
        else
            delete device;
    }
    m_deviceCount = manager->deviceCount();
}

void CoreMicrophoneManager::names(ScriptAtom& out)
{
    refreshDevices();
    ScriptObject* const array = m_player.newArray(0);
    out.copy(ScriptAtom::fromWord(uintptr_t(array) | ScriptAtom::kObject));
    const int32_t count = deviceCount();
    for (int32_t index = 0; index < count; ++index) {
        ScriptAtom name;
        deviceName(index, name);
        appendElement(m_player, array, name);
        name.release();
    }
}

void CoreMicrophoneManager::getMicrophone(ScriptAtom& out, int32_t index)
{
    const bool isDefault = index == -1;
    if (isDefault)
        index = defaultDeviceIndex();
    MicrophoneInstance* found = nullptr;
    for (MicrophoneInstance* instance = m_instances; instance && !found; instance = instance->m_next) {
        if (instance->device()->index() != index || instance->isDefault() != isDefault)
            continue;
        const ScopedSecurityWarnings noWarnings(m_player, false);
        const ScopedLocalSecurityDialogs noDialogs(m_player, false);
        // Outside running code every instance may be had.
        const SecurityContext* const running = m_player.security().currentContext();
        const ScriptObject* const object = instance->avm1Object();
        if (!running || running->canAccess(object->securityContext(), true))
            found = instance;
    }
    CTMicrophoneManager* const manager = platformManager();
    if (!found && manager && index >= 0 && index < deviceCount()) {
        MicrophoneDevice* const device = manager->findOrCreateDevice(
            index, m_player.readIntegerSetting("gain"), m_player.readBooleanSetting("echosuppression"));
        found = new MicrophoneInstance(m_player, device);
        addInstance(found);
        found->setDefault(isDefault);
    }
    if (found)
        out.copy(ScriptAtom::fromWord(uintptr_t(found->avm1Object()) | ScriptAtom::kObject));
    else
        out.setNull();
}

void CoreMicrophoneManager::serviceFrame()
{
    for (MicrophoneInstance* instance = m_instances; instance; instance = instance->m_next) {
        instance->dispatchActivity();
        instance->dispatchSampleData();
    }
}

void CoreMicrophoneManager::clear()
{
    while (MicrophoneInstance* instance = m_instances) {
        m_instances = instance->m_next;
        delete instance;
    }
    m_deviceCount = -1;
}

void CoreMicrophoneManager::addInstance(MicrophoneInstance* instance)
{
    instance->m_next = m_instances;
    m_instances = instance;
}

MicrophoneInstance* CoreMicrophoneManager::findInstance(const ScriptAtom& value) const
{
    // `kind` and the untagged pointer look through a box.
    if (value.kind() != ScriptAtom::kObject)
        return nullptr;
    const auto* object = static_cast<const ScriptObject*>(value.untaggedPointer());
    const ScriptObjectNativeRecord* native = object ? object->nativeRecord() : nullptr;
    if (!native)
        return nullptr;
    for (MicrophoneInstance* instance = m_instances; instance; instance = instance->m_next)
        if (reinterpret_cast<uintptr_t>(instance) == native->m_nativeData)
            return instance;
    return nullptr;
}

CTMicrophoneManager* CoreMicrophoneManager::platformManager() const { return m_player.sound().m_microphoneManager; }

int32_t CoreMicrophoneManager::deviceCount()
{
    if (m_deviceCount == -1)
        m_deviceCount = platformManager() ? platformManager()->deviceCount() : 0;
    return m_deviceCount;
}

int32_t CoreMicrophoneManager::platformDefaultIndex()
{
    if (m_defaultIndex == -1)
        m_defaultIndex = platformManager() ? platformManager()->defaultDeviceIndex() : 0;
    return m_defaultIndex;
}

void CoreMicrophoneManager::deviceName(int32_t index, ScriptAtom& out)
{
    if (index == -1)
        index = platformDefaultIndex();
    if (CTMicrophoneManager* manager = platformManager())
        manager->deviceName(m_player, index, out);
    else
        out.setUndefined();
}

namespace {

bool isString(const ScriptAtom& value)
{
    return value.kind() == ScriptAtom::kString || value.kind() == ScriptAtom::kName;
}

} // namespace

int32_t CoreMicrophoneManager::defaultDeviceIndex()
{
    ScriptAtom setting;
    m_player.readSetting("defaultmicrophone", setting);
    auto* wanted = isString(setting) ? static_cast<StringRep16*>(setting.untaggedPointer()) : nullptr;
    int32_t found = -1;
    if (wanted && wanted->length() > 0) {
        const int32_t count = deviceCount();
        for (int32_t i = 0; i < count && found < 0; ++i) {
            ScriptAtom name;
            deviceName(i, name);
            if (isString(name) && StringRep16::equals(static_cast<StringRep16*>(name.untaggedPointer()), wanted))
                found = i;
            name.release();
        }
    }
    setting.release();
    return found >= 0 ? found : platformDefaultIndex();
}

} // namespace vello
