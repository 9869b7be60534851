// The type operations the block reader provides, for the tests' fake types. A binary
// that links these must not pull the reader's own definitions in.
#include "CoreTestSupport.h"

namespace ovrik {

uint32_t Traits::methodCount() const
{
    return static_cast<const coretest::FakeTraits*>(this)->fakeMethodCount;
}

void Traits::clearInstanceSlots(ScriptObject* object) const
{
    auto* self = const_cast<coretest::FakeTraits*>(static_cast<const coretest::FakeTraits*>(this));
    ++self->clearCalls;
    (void)object;
}

} // namespace ovrik
