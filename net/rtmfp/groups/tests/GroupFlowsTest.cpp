#include "net/rtmfp/groups/GroupFlows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct KindCase {
    uint32_t kind;
    uint32_t tag;
    int priority;
};

TEST(GroupFlows, KindsTagsAndPriorities)
{
    const std::vector<KindCase> cases = {
        {28, 256, 3}, {29, 288, 2}, {21, 304, 0}, {17, 320, 1}, {18, 352, 1}, {24, 368, 1}, {25, 384, 1},
        // Not flows of the groups layer.
        {19, 0, -1}, {20, 0, -1}, {22, 0, -1}, {23, 0, -1}, {26, 0, -1}, {27, 0, -1}, {0, 0, -1}, {30, 0, -1},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(RTMFP::receivedGroupFlowTag(c.kind), c.tag);
        EXPECT_EQ(RTMFP::groupFlowPriority(c.kind), c.priority);
    }
}

} // namespace
