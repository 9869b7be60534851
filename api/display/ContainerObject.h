// The native half of vello.display.DisplayObjectContainer: so far its mouseChildren
// flag, a bit of the interactive flag word.
#pragma once

#include "api/display/InteractiveObject.h"

namespace ovrik {

class ContainerClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

class ContainerObject : public InteractiveObject {
public:
    using InteractiveObject::InteractiveObject;

    bool get_mouseChildren() const { return (m_flags & kMouseChildren) != 0; }
};

} // namespace ovrik
