#include "api/display/GraphicsObject.h"

#include "api/events/StandInCalls.h"

#include <string>

namespace ovrik {

void GraphicsObject::lineStyle(double thickness, uint32_t color, double alpha, bool pixelHinting, String* scaleMode,
                               String* caps, String* joints, double miterLimit)
{
    recordStandInCall(this, "GraphicsObject::lineStyle",
                      {describeDouble(thickness), std::to_string(color), describeDouble(alpha),
                       describeBool(pixelHinting), describeString(scaleMode), describeString(caps),
                       describeString(joints), describeDouble(miterLimit)});
}

} // namespace ovrik
