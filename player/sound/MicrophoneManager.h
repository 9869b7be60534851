// The microphone managers. `CTMicrophoneManager`, in the platform globals, owns the list
// of microphone devices and answers the platform's questions: how many microphones there
// are, which is the default, what each is called (the machine's list, `platform/
// MicrophoneList.h`); re-enumeration keeps every device the machine still reports, by
// name, as the same object. `CoreMicrophoneManager`, one per player and main thread only,
// holds the player's microphone instances, gives a movie its microphone, caches the device
// count and the default index, and raises the instances' events once a frame.
#pragma once

#include "player/objects/ScriptAtom.h"
#include "player/sound/MicrophoneDevice.h"
#include "player/sound/MicrophoneInstance.h"

#include "memory/CriticalSection.h"
#include "memory/GCRoot.h"

#include <cstdint>

namespace platform {
class MicrophoneList;
}

namespace vello {

class CoreGlobals;
class ScriptAtom;
class SoundHost;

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
    // Enumerates the machine's microphones again with the player's settings: a device
    // whose name the machine still reports keeps its object, settings and listeners with
    // the new index. Answers the old devices left unmatched (linked through `m_next`).
    MicrophoneDevice* refresh(SoundHost& player);
    // A device the machine no longer reports that an instance still uses: index -1, at
    // the list's end; never matched again.
    void retire(MicrophoneDevice* device);
    MicrophoneDevice* findDevice(int32_t index);
    MicrophoneDevice* findOrCreateDevice(int32_t index, int32_t gain, bool useEchoSuppression);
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
    explicit CoreMicrophoneManager(SoundHost& player);
    ~CoreMicrophoneManager();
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

    // Re-enumerates the devices: an unmatched old device that some instance (of any
    // player) listens to is retired, the others destroyed.
    void refreshDevices();
    // A new older-engine Array of the device names in index order.
    void names(ScriptAtom& out);
    // The older object of the instance for the device index (-1: the default device),
    // made on first request; null for an index the machine does not have.
    void getMicrophone(ScriptAtom& out, int32_t index);
    // Main thread, once a frame: each instance's activity, then its sample data.
    void serviceFrame();
    // The prototype the older objects of this player's instances share. STAND-IN for the
    // prototype of the older engine's class "Microphone", which its class set-up makes.
    ScriptObject* prototype();

    void addInstance(MicrophoneInstance* instance);
    MicrophoneInstance* instances() const { return m_instances; }
    int32_t cachedDeviceCount() const { return m_deviceCount; }
    int32_t cachedDefaultIndex() const { return m_defaultIndex; }

private:
    CTMicrophoneManager* platformManager() const;
    int32_t platformDefaultIndex();

    SoundHost& m_player;
    ScriptAtom m_prototype;
    Gelmo::GCRoot m_prototypeRoot;
    MicrophoneInstance* m_instances = nullptr;
    int32_t m_deviceCount = -1;
    int32_t m_defaultIndex = -1;
};

} // namespace vello
