// The microphone managers. `CTMicrophoneManager`, in the platform globals, owns the list
// of microphone devices and answers the platform's questions: how many microphones there
// are, which is the default, what each is called (the machine's list, `platform/
// MicrophoneList.h`). `CoreMicrophoneManager`, one per player and main thread only, holds
// the player's microphone instances and caches the device count and the default index.
#pragma once

#include "player/sound/MicrophoneDevice.h"

#include "memory/CriticalSection.h"

#include <cstdint>

namespace platform {
class MicrophoneList;
}

namespace vello {

class CoreGlobals;
class ScriptAtom;
class SoundHost;

// STAND-IN for the microphone instance a script object stands for: the link of its
// player's list.
class MicrophoneInstance {
public:
    MicrophoneInstance() = default;
    virtual ~MicrophoneInstance() = default;
    MicrophoneInstance(const MicrophoneInstance&) = delete;
    MicrophoneInstance& operator=(const MicrophoneInstance&) = delete;

    MicrophoneInstance* m_next = nullptr;
};

class CTMicrophoneManager {
public:
    // Over the machine's list of microphones (null: none).
    CTMicrophoneManager(CoreGlobals* owner, platform::MicrophoneList* microphones);
    // Destroys every device still listed.
    ~CTMicrophoneManager();
    CTMicrophoneManager(const CTMicrophoneManager&) = delete;
    CTMicrophoneManager& operator=(const CTMicrophoneManager&) = delete;

    int32_t deviceCount();
    int32_t defaultDeviceIndex();
    // The device's name as a string of the player's current SWF version; undefined for
    // an index the machine does not have.
    void deviceName(SoundHost& player, int32_t index, ScriptAtom& out);
    // A fresh heap copy of the device's name (`freeCString`); null for an unknown index.
    char* newDeviceName(int32_t index);

    // The device list, changed only under `lock`.
    Gelmo::CriticalSection& lock() { return m_lock; }
    MicrophoneDevice* devices() const { return m_devices; }
    void addDevice(MicrophoneDevice* device);
    CoreGlobals* owner() const { return m_owner; }
    bool enumerated() const { return m_enumerated; }

private:
    CoreGlobals* m_owner;
    platform::MicrophoneList* m_microphones;
    Gelmo::CriticalSection m_lock;
    MicrophoneDevice* m_devices = nullptr;
    bool m_enumerated = false;
};

class CoreMicrophoneManager {
public:
    explicit CoreMicrophoneManager(SoundHost& player)
        : m_player(player)
    {
    }
    ~CoreMicrophoneManager() { clear(); }
    CoreMicrophoneManager(const CoreMicrophoneManager&) = delete;
    CoreMicrophoneManager& operator=(const CoreMicrophoneManager&) = delete;

    // Destroys every instance; the count is read again next time, the default index kept.
    void clear();
    // The instance a script value's object stands for when it is one of this player's;
    // null otherwise.
    MicrophoneInstance* findInstance(const ScriptAtom& value) const;
    int32_t deviceCount();
    // Index -1 stands for the default device.
    void deviceName(int32_t index, ScriptAtom& out);
    // The device the setting "defaultmicrophone" names, else the platform's default.
    int32_t defaultDeviceIndex();

    void addInstance(MicrophoneInstance* instance);
    MicrophoneInstance* instances() const { return m_instances; }
    int32_t cachedDeviceCount() const { return m_deviceCount; }
    int32_t cachedDefaultIndex() const { return m_defaultIndex; }

private:
    CTMicrophoneManager* platformManager() const;
    int32_t platformDefaultIndex();

    SoundHost& m_player;
    MicrophoneInstance* m_instances = nullptr;
    int32_t m_deviceCount = -1;
    int32_t m_defaultIndex = -1;
};

} // namespace vello
