// STAND-IN until the URL scheme filter and import loads land: every import a movie's
// ImportAssets tag asks for is refused (no movie waits for another's exports), and while
// `recording` is set its URL is kept here for tests.
#pragma once

#include <string>
#include <vector>

namespace vello {

struct ImportStandIn {
    static ImportStandIn& instance()
    {
        static ImportStandIn standIn;
        return standIn;
    }
    bool recording = false;
    std::vector<std::string> askedUrls;
};

} // namespace vello
