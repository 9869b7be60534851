// Waits for another thread's effect: polls `done` every millisecond until it holds or
// the limit passed, and answers it. Tests of workers bound every wait with it.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

template <class Done>
bool eventually(Done&& done, int milliseconds = 5000)
{
    for (int i = 0; i < milliseconds; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

} // namespace testsupport
