// A state guarded by its own CriticalSection: every field of the state, condition
// variables included, is read and written only while the section is entered.
#pragma once

#include "memory/CriticalSection.h"

#include <utility>

namespace Gelmo {

template <class State>
class Monitor : public State, public CriticalSection {
public:
    template <class... Arguments>
    explicit Monitor(Arguments&&... arguments)
        : State(std::forward<Arguments>(arguments)...)
    {
    }
};

} // namespace Gelmo
