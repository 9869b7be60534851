// The device the application runs on, as the backend describes it, and its physical
// orientation.
#pragma once

#include <string>

namespace platform {

struct DeviceConfig {
    // By default none of the phone, pod or pad models, so nothing model-specific applies.
    std::string model = "Tarmo";
    std::string systemName = "Linux";
    std::string systemVersion = "1.0";
    int idiom = 0; // 0 phone, 1 pad

    // The machine this process runs on, as uname(2) names it: the system's name and
    // release, and the hardware word ("x86_64") for the model. Empty fields where the
    // query fails.
    static DeviceConfig fromMachine();
};

class Device {
public:
    // Posted with the device as object after each change of orientation.
    static constexpr const char* kOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

    static Device& current();
    static void setCurrent(const DeviceConfig& config);

    const std::string& model() const { return m_config.model; }
    const std::string& systemName() const { return m_config.systemName; }
    const std::string& systemVersion() const { return m_config.systemVersion; }
    int idiom() const { return m_config.idiom; }

    // 0 unknown, 1 portrait, 2 upside down, 3 and 4 the landscapes, 5 face up, 6 face down.
    int orientation() const { return m_orientation; }
    // Changes it and posts the notification (nothing when it is the same).
    void setOrientation(int orientation);

private:
    DeviceConfig m_config;
    int m_orientation = 1;
};

} // namespace platform
