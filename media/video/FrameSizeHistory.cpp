#include "media/video/FrameSizeHistory.h"

#include "memory/RuntimeClocks.h"
#include "memory/SystemAlloc.h"

#include <cmath>

namespace media {

namespace {

void freeFrom(FrameSizeHistoryNode* node)
{
    while (node) {
        FrameSizeHistoryNode* const next = node->next;
        Gelmo::systemFree(node);
        node = next;
    }
}

} // namespace

void FrameSizeHistory::init()
{
    m_head = nullptr;
    m_lastTime = 0;
}

void FrameSizeHistory::clear()
{
    freeFrom(m_head);
    init();
}

void FrameSizeHistory::record(uint32_t value, double rate)
{
    const uint32_t now = Gelmo::timerMilliseconds();
    if (m_lastTime != 0) {
        auto* const node = static_cast<FrameSizeHistoryNode*>(
            Gelmo::systemAlloc(sizeof(FrameSizeHistoryNode), Gelmo::AllocFlags::Zero));
        node->next = m_head;
        node->duration = now - m_lastTime;
        node->value = value;
        m_head = node;
    }
    m_lastTime = now;
    // Keep as many events as the rate makes a second, reaching back at least to one
    // that carried something.
    double counted = 0;
    int32_t carrying = 0;
    for (FrameSizeHistoryNode* node = m_head; node; node = node->next) {
        ++counted;
        if (node->value != 0)
            ++carrying;
        if (carrying > 0 && counted >= rate) {
            freeFrom(node->next);
            node->next = nullptr;
            return;
        }
    }
}

bool FrameSizeHistory::admit(double rate, uint32_t* outTime)
{
    const uint32_t now = Gelmo::timerMilliseconds();
    const double interval = 1000.0 / rate;
    const double elapsed = double(now - m_lastTime);
    if (elapsed < interval) {
        double total = 0;
        int32_t count = 0;
        for (const FrameSizeHistoryNode* node = m_head; node; node = node->next) {
            total += node->duration;
            ++count;
        }
        if ((total + elapsed) / double(count + 1) < interval)
            return false;
    }
    if (outTime)
        *outTime = now;
    record(1, rate);
    return true;
}

void FrameSizeHistory::rates(double* fps, double* bytesPerSecond) const
{
    double count = 0;
    double bytes = 0;
    double time = 0;
    for (const FrameSizeHistoryNode* node = m_head; node; node = node->next) {
        if (node->value != 0)
            ++count;
        bytes += node->value;
        time += node->duration;
    }
    if (fps)
        *fps = time > 0 ? count * 1000.0 / time : 0.0;
    if (bytesPerSecond)
        *bytesPerSecond = count > 0 && time > 0 ? bytes * 1000.0 / time : 0.0;
}

double FrameSizeHistory::currentFps() const
{
    double fps = 0;
    rates(&fps, nullptr);
    return std::trunc(fps * 10.0) / 10.0;
}

} // namespace media
