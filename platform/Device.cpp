#include "platform/Device.h"

#include "platform/NotificationCenter.h"

#include <sys/utsname.h>

namespace platform {

DeviceConfig DeviceConfig::fromMachine()
{
    DeviceConfig config;
    utsname machine{};
    if (uname(&machine) != 0)
        machine = utsname{};
    config.model = machine.machine;
    config.systemName = machine.sysname;
    config.systemVersion = machine.release;
    return config;
}

Device& Device::current()
{
    static Device device;
    return device;
}

void Device::setCurrent(const DeviceConfig& config) { current().m_config = config; }

void Device::setOrientation(int orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    NotificationCenter::defaultCenter().post(kOrientationDidChangeNotification, this);
}

} // namespace platform
