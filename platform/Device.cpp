#include "platform/Device.h"

#include "platform/NotificationCenter.h"

namespace platform {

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
