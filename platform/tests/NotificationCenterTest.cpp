#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverToken;

TEST(NotificationCenterTest, ObserversMatchByNameAndObjectInRegistrationOrder)
{
    NotificationCenter center;
    const int stageView = 0;
    const int otherView = 0;
    std::vector<std::string> calls;
    ObserverToken filtered = center.addObserver("DidLoad", &stageView, [&](const Notification& n) {
        EXPECT_EQ(n.object, &stageView);
        calls.push_back("filtered");
    });
    ObserverToken any = center.addObserver("DidLoad", nullptr, [&](const Notification&) { calls.push_back("any"); });
    ObserverToken other = center.addObserver("WillRotate", nullptr, [&](const Notification&) { calls.push_back("rotate"); });

    center.post("DidLoad", &otherView);
    EXPECT_EQ(calls, (std::vector<std::string>{"any"}));
    calls.clear();
    center.post("DidLoad", &stageView);
    EXPECT_EQ(calls, (std::vector<std::string>{"filtered", "any"}));
    calls.clear();
    center.post("Unobserved");
    EXPECT_TRUE(calls.empty());
}

TEST(NotificationCenterTest, RemovedObserversAreNeverCalled)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    std::optional<ObserverToken> second;
    ObserverToken first = center.addObserver("N", nullptr, [&](const Notification&) {
        calls.push_back("first");
        second.reset(); // removes the next observer during this post
    });
    second = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("second"); });
    {
        ObserverToken destroyed = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("destroyed"); });
    }
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));

    ObserverToken moved = std::move(first);
    calls.clear();
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    moved.remove();
    calls.clear();
    center.post("N");
    EXPECT_TRUE(calls.empty());
}

} // namespace
