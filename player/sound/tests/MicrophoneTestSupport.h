// Capture sources the test feeds by hand, listeners that keep what they receive, and a
// wait for the capture thread, for the tests of the microphone device and its driver.
#pragma once

#include "player/sound/MicrophoneDevice.h"

#include "memory/RuntimeClocks.h"
#include "platform/CaptureInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vello::mictest {

// Sources whose samples the test hands over (`push`, on the test's thread, as an audio
// thread would); a source refuses to start at a rate listed in `refusedRates`.
class HandInputs final : public platform::CaptureInputFactory {
public:
    class Input final : public platform::CaptureInput {
    public:
        explicit Input(HandInputs& owner)
            : m_owner(owner)
        {
        }
        ~Input() override { stop(); }

        bool start(uint32_t sampleRate, uint32_t chunkSamples, Deliver deliver) override
        {
            std::lock_guard guard(m_owner.m_lock);
            for (uint32_t refused : m_owner.refusedRates)
                if (refused == sampleRate)
                    return false;
            m_owner.m_deliver = std::move(deliver);
            m_owner.rates.push_back(sampleRate);
            m_owner.chunkSamples = chunkSamples;
            m_running = true;
            return true;
        }
        void stop() override
        {
            std::lock_guard guard(m_owner.m_lock);
            if (m_running)
                m_owner.m_deliver = nullptr;
            m_running = false;
        }
        bool isRunning() const override { return m_running; }

    private:
        HandInputs& m_owner;
        bool m_running = false;
    };

    std::unique_ptr<platform::CaptureInput> makeCaptureInput() override
    {
        if (!allowed)
            return nullptr;
        return std::make_unique<Input>(*this);
    }

    // False when no source runs.
    bool push(const std::vector<int16_t>& samples)
    {
        std::lock_guard guard(m_lock);
        if (!m_deliver)
            return false;
        m_deliver(samples);
        return true;
    }
    bool running()
    {
        std::lock_guard guard(m_lock);
        return m_deliver != nullptr;
    }

    bool allowed = true;
    std::vector<uint32_t> refusedRates;
    // The rate of every start, in order, and the chunk size of the last.
    std::vector<uint32_t> rates;
    uint32_t chunkSamples = 0;

private:
    std::recursive_mutex m_lock;
    platform::CaptureInput::Deliver m_deliver;
};

// A listener that keeps every message's payload and time.
class RecordingListener final : public MicrophoneListener {
public:
    struct Received {
        std::vector<uint8_t> payload;
        uint32_t timestamp = 0;
        const media::QKMessage* address = nullptr;
    };

    int32_t consumerWeight() override { return weight; }
    bool wantsSampleData(bool) override { return sampleData; }
    void deliver(std::unique_ptr<media::QKMessage> message, uint32_t timestamp) override
    {
        std::lock_guard guard(m_lock);
        const uint8_t* bytes = message->payload();
        m_received.push_back({std::vector<uint8_t>(bytes, bytes + message->dataBytes()), timestamp, message.get()});
    }
    void markActivityPending() override { ++activityChanges; }

    std::vector<Received> received()
    {
        std::lock_guard guard(m_lock);
        return m_received;
    }

    std::atomic<int32_t> weight{1};
    std::atomic<bool> sampleData{false};
    std::atomic<int32_t> activityChanges{0};

private:
    std::mutex m_lock;
    std::vector<Received> m_received;
};

// Waits (at most two seconds) until `done` holds.
inline bool waitFor(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace vello::mictest
