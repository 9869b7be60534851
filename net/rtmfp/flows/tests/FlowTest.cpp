#include "net/rtmfp/flows/Flow.h"

#include "testsupport/ProcessHeapTest.h"
#include "testsupport/RtmfpLoopback.h"

#include <gtest/gtest.h>

namespace RTMFP {
namespace {

using FlowTest = vello::test::ProcessHeapTest;
using vello::test::RtmfpLoopback;

// A flow of neither direction whose idle ratio the test chooses.
class PlainFlow : public Flow {
public:
    explicit PlainFlow(Instance* instance)
        : Flow(instance)
    {
    }
    double idleRatio() const override { return idle; }
    void notifyAddressChanged() override {}
    double idle = 1.0;
};

TEST_F(FlowTest, RateBlendsFadesAndRestartsByTheWindow)
{
    struct Case {
        const char* name;
        uint32_t window;
        std::vector<std::pair<uint32_t, uint64_t>> adds; // offset from start, bytes
        uint32_t at;
        double rate;
    };
    const std::vector<Case> cases = {
        {"nothing counted", 5000, {}, 100, 0.0},
        // At the window's own millisecond the elapsed time counts as 1.
        {"first millisecond", 5000, {{0, 500}}, 0, 500.0 * 1000 / 5000},
        {"half a window", 1000, {{0, 500}}, 500, 500.0 / 500 * 1000 * 0.5},
        {"full window", 1000, {{0, 1000}}, 1000, 1000.0},
        {"fading at one and a half windows", 1000, {{0, 1000}}, 1500, 1000.0 * 0.5},
        {"two windows idle", 1000, {{0, 1000}}, 2001, 0.0},
        // The second window starts exactly one window after the first and blends the
        // first window's rate out as it fills.
        {"second window blends", 1000, {{0, 1000}, {1200, 400}}, 1500, 0.5 * 800.0 + (400.0 / 500 * 1000) * 0.5},
        // Past two windows the calculator restarts at the new bytes' time.
        {"restart after idle", 1000, {{0, 1000}, {3000, 100}}, 3000, 100.0 * 1000 / 1000},
        {"zero window is one millisecond", 0, {{0, 10}}, 1, 10.0 * 1000},
    };
    for (const Case& c : cases) {
        const uint32_t start = 0xfffffe00u; // across the 32-bit wrap
        Flow::RateCalculator meter(start);
        meter.setWindow(c.window);
        for (auto [offset, bytes] : c.adds)
            meter.addBytes(bytes, start + offset);
        EXPECT_NEAR(meter.rate(start + c.at), c.rate, 1e-9) << c.name;
    }
}

TEST_F(FlowTest, DeliveryRatioRollsWithTheRateWindow)
{
    struct Case {
        const char* name;
        double idle;
        std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> notes; // offset, delivered, lost
        uint32_t at;
        double ratio;
    };
    const std::vector<Case> cases = {
        {"fresh flow", 1.0, {}, 0, 1.0},
        {"half lost at the window's end", 1.0, {{0, 1, 1}}, 5000, 0.5},
        {"half lost halfway", 1.0, {{0, 1, 1}}, 2500, 0.5 * 1.0 + 0.5 * 0.5},
        // Between one and two windows the ratio moves towards the idle ratio.
        {"fading towards idle", 0.0, {{0, 3, 1}}, 7500, 0.5 * 0.0 + 0.5 * 0.75},
        {"two windows idle", 0.0, {{0, 1, 0}}, 10001, 0.0},
        // The roll-over carries the old window's ratio into the next one.
        // Rolled at 5001 ms, when the old window had faded by 1/5000 towards idle.
        {"carried into the next window", 1.0, {{0, 1, 1}, {5001, 0, 0}}, 7500,
         0.5 * (0.0002 * 1.0 + 0.9998 * 0.5) + 0.5 * 1.0},
        {"restart after idle takes the idle ratio", 0.0, {{0, 1, 1}, {20000, 1, 0}}, 22500, 0.5 * 0.0 + 0.5 * 1.0},
    };
    for (const Case& c : cases) {
        RtmfpLoopback loop;
        RtmfpLoopback::Node& node = loop.addEndpoint();
        const uint32_t start = loop.now;
        PlainFlow* flow = new PlainFlow(node.instance);
        flow->idle = c.idle;
        for (auto [offset, delivered, lost] : c.notes)
            flow->noteTransfer(10, delivered, lost, start + offset);
        EXPECT_NEAR(flow->deliveryRatio(start + c.at), c.ratio, 1e-9) << c.name;
        EXPECT_EQ(flow->byteTotal(), 10 * c.notes.size()) << c.name;
        flow->release();
    }
}

TEST_F(FlowTest, AFreshFlowWithoutSessionAnswersNothingAndKeepsItsAdapter)
{
    RtmfpLoopback loop;
    RtmfpLoopback::Node& node = loop.addEndpoint();
    PlainFlow* flow = new PlainFlow(node.instance);
    EXPECT_EQ(flow->deliveryRatio(), 1.0);
    EXPECT_EQ(flow->byteRate(), 0.0);
    EXPECT_EQ(flow->sessionSmoothedRtt(), 0u);
    EXPECT_EQ(flow->sessionRetransmitTimeout(), 0u);
    uint8_t nonce[32];
    EXPECT_EQ(flow->nearNonce(nonce, 32), 0u);
    EXPECT_EQ(flow->farNonce(nullptr, 0), 0u);
    EXPECT_EQ(flow->farCertificate(), nullptr);
    uint32_t length = 64;
    uint8_t address[64];
    EXPECT_FALSE(flow->farAddress(address, &length));
    flow->setSessionRetransmitLimit(1);
    flow->setSessionKeepalivePeriod(1);
    EXPECT_EQ(flow->apiAdapter(), node.api);
    EXPECT_FALSE(flow->setApiAdapter(nullptr));
    EXPECT_EQ(flow->apiAdapter(), node.api);
    IAPIAdapter other;
    EXPECT_TRUE(flow->setApiAdapter(&other));
    EXPECT_EQ(flow->apiAdapter(), &other);
    int context = 0;
    flow->setContext(&context);
    flow->setOwner(&length);
    EXPECT_EQ(flow->context(), &context);
    EXPECT_EQ(flow->owner(), &length);
    EXPECT_FALSE(flow->isOpen());
    flow->release();
}

} // namespace
} // namespace RTMFP
