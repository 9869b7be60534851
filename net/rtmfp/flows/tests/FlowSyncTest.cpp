#include "net/rtmfp/flows/FlowSync.h"

#include "FlowHarness.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

namespace RTMFP {
namespace {

using FlowSyncTest = vello::test::ProcessHeapTest;
using test::OpenPair;

// One step: a report (flow, id, count), or the application setting a flow's mode.
struct Step {
    int flow;
    uint64_t id;
    int count;
    int setMode = -1; // when not -1: setDeliveryMode instead of a report
};

TEST_F(FlowSyncTest, FlowsAreHeldUntilTheirSetIsCompleteThenRestored)
{
    struct Case {
        const char* name;
        std::vector<int> modes;
        std::vector<Step> steps;
        std::vector<int> after;
        size_t pending;
        bool destroyFirst = false;
    };
    const int O = RecvFlow::kOrdered;
    const int C = RecvFlow::kAsComplete;
    const int H = RecvFlow::kHeld;
    const std::vector<Case> cases = {
        {"count 1 holds and releases at once", {O}, {{0, 7, 1}}, {O}, 0},
        {"count 0 as well", {O}, {{0, 7, 0}}, {O}, 0},
        {"two of three held", {O, O, O}, {{0, 7, 3}, {1, 7, 3}}, {H, H, O}, 1},
        {"the third releases all", {O, O, O}, {{0, 7, 3}, {1, 7, 3}, {2, 7, 3}}, {O, O, O}, 0},
        {"as complete counts but keeps delivering", {C, O}, {{0, 7, 2}}, {C, O}, 1},
        {"a mode changed meanwhile is left alone", {O, O}, {{0, 7, 2}, {0, 0, 0, C}, {1, 7, 2}}, {C, O}, 0},
        {"a completed id starts a new set with the new count", {O, O},
         {{0, 7, 1}, {0, 7, 2}}, {H, O}, 1},
        {"a repeated report fills two places", {O, O}, {{0, 7, 2}, {0, 7, 2}}, {O, O}, 0},
        {"destroying the controller restores the held", {O, O}, {{0, 7, 3}, {1, 7, 3}}, {O, O}, 0, true},
    };
    for (const Case& c : cases) {
        OpenPair pair;
        std::vector<RecvFlow*> flows;
        for (size_t k = 0; k < c.modes.size(); ++k) {
            auto* flow = new RecvFlow(pair.session, k + 1, nullptr, nullptr, false);
            flow->accept(1024, nullptr, c.modes[k]);
            flows.push_back(flow);
        }
        auto* controller = new FlowSyncController();
        for (const Step& step : c.steps) {
            if (step.setMode >= 0)
                flows[size_t(step.flow)]->setDeliveryMode(step.setMode);
            else
                EXPECT_TRUE(controller->sync(flows[size_t(step.flow)], step.id, step.count)) << c.name;
        }
        if (c.destroyFirst) {
            controller->release();
            controller = nullptr;
        } else {
            EXPECT_EQ(controller->pendingSets(), c.pending) << c.name;
        }
        for (size_t k = 0; k < flows.size(); ++k)
            EXPECT_EQ(flows[k]->deliveryMode(), c.after[k]) << c.name << " flow " << k;
        RTMFPUtil::releaseNullable(controller);
        for (RecvFlow* flow : flows)
            flow->release();
        pair.loop.runFor(1);
    }
}

} // namespace
} // namespace RTMFP
