#include "api/display/MovieClipObject.h"

#include "api/events/StandInCalls.h"

#include <string>

namespace ovrik {

void MovieClipObject::gotoFrame(int32_t play, Atom frame, String* scene)
{
    recordStandInCall(this, "MovieClipObject::gotoFrame",
                      {std::to_string(play), describeAtom(frame), describeString(scene)});
}

} // namespace ovrik
