#include "player/sound/MicrophoneManager.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/sound/SoundHost.h"

#include "platform/MicrophoneList.h"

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
    const ScriptNativeRecord* native = object ? object->nativeRecord() : nullptr;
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
