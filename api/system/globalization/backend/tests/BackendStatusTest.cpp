#include "api/system/globalization/backend/BackendStatus.h"

#include <gtest/gtest.h>

namespace {

using namespace globalization;

TEST(BackendStatusTest, MergeLetsErrorsOutrankWarningsAndLargerErrorsSmallerOnes)
{
    struct Case {
        BackendStatus stored, next, merged;
    };
    const Case cases[] = {
        {0, 0, 0},          {0, -127, -127},    {0, -126, -126},    {0, 2, 2},         {0, 13, 13},
        {-127, 0, -127},    {-127, -126, -126}, {-126, -127, -126}, {-127, 2, 2},      {-126, 13, 13},
        {2, -127, 2},       {2, -126, 2},       {2, 13, 13},        {13, 2, 13},       {13, 13, 13},
        {13, 0, 13},        {-127, -127, -127},
    };
    for (const Case& c : cases) {
        BackendStatus status = c.stored;
        statusMerge(&status, c.next);
        EXPECT_EQ(status, c.merged) << c.stored << " then " << c.next;
    }
    statusMerge(nullptr, 13); // a null status is left alone
}

TEST(BackendStatusTest, FailureIsAnErrorOrNoStatusAtAll)
{
    const BackendStatus statuses[] = {0, -127, -126, 2, 13};
    const bool failures[] = {false, false, false, true, true};
    for (size_t index = 0; index < std::size(statuses); ++index)
        EXPECT_EQ(statusIsFailure(&statuses[index]), failures[index]) << statuses[index];
    EXPECT_TRUE(statusIsFailure(nullptr));
}

} // namespace
