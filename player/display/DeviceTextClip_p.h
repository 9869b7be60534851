// The device text of a drawing pass stays inside its rectangle: the canvas's platform
// context is clipped to it while the tree is drawn (the stage's render pass, a drawing
// into bitmap data).
#pragma once

#include "render/software/Canvas.h"
#include "render/software/Geometry.h"

#include "platform/BitmapContext.h"

namespace vello {

class DeviceTextClip {
public:
    DeviceTextClip(render::Canvas& canvas, const render::SRECT& rect, bool deviceText)
        : m_context(deviceText ? canvas.graphicsContext() : nullptr)
    {
        if (!m_context)
            return;
        const double height = m_context->height();
        m_context->saveState();
        m_context->clipToRect(platform::makeRect(rect.xmin, height - rect.ymin, rect.xmax - rect.xmin,
                                                 rect.ymin - rect.ymax));
    }
    ~DeviceTextClip()
    {
        if (m_context)
            m_context->restoreState();
    }
    DeviceTextClip(const DeviceTextClip&) = delete;
    DeviceTextClip& operator=(const DeviceTextClip&) = delete;
    platform::BitmapContext* context() const { return m_context; }

private:
    platform::BitmapContext* m_context;
};

} // namespace vello
