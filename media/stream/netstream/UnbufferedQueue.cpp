#include "media/stream/netstream/UnbufferedQueue.h"

#include <algorithm>

namespace vello {

using media::QKMessage;

namespace {

constexpr uint8_t kDisposableInterFrame = 3;

uint8_t frameType(const QKMessage& message)
{
    return message.dataBytes() > 0 ? uint8_t(message.payload()[0] >> 4) : 0;
}

} // namespace

UnbufferedQueue::~UnbufferedQueue()
{
    clear();
}

void UnbufferedQueue::append(QKMessage* message)
{
    if (!message)
        return;
    Gelmo::CriticalSectionGuard guard(m_lock);
    const uint8_t type = message->type();
    const int index = (type == 18 || type == 15 || type == 50) ? 2 : 1;
    message->setLink1(nullptr);
    if (m_tails[index])
        m_tails[index]->setLink1(message);
    else
        m_heads[index] = message;
    m_tails[index] = message;
}

QKMessage* UnbufferedQueue::takeHead(int index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    QKMessage* const head = m_heads[index];
    if (!head)
        return nullptr;
    m_heads[index] = head->link1();
    if (!m_heads[index])
        m_tails[index] = nullptr;
    head->setLink1(nullptr);
    return head;
}

QKMessage* UnbufferedQueue::take(int index, uint32_t time)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    auto unlinkHead = [&]() {
        QKMessage* const head = m_heads[index];
        m_heads[index] = head->link1();
        if (!m_heads[index])
            m_tails[index] = nullptr;
        head->setLink1(nullptr);
        return head;
    };
    if (index != 1) {
        if (m_heads[index] && m_heads[index]->timestamp() <= time)
            return unlinkHead();
        return nullptr;
    }
    QKMessage* taken = nullptr;
    while (m_heads[index] && m_heads[index]->timestamp() <= time) {
        media::releaseQKMessage(taken);
        taken = unlinkHead();
        if (frameType(*taken) != kDisposableInterFrame)
            break;
    }
    return taken;
}

double UnbufferedQueue::listSpan(int index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (!m_heads[index])
        return 0;
    const uint32_t first = m_heads[index]->timestamp();
    const uint32_t last = m_tails[index]->timestamp();
    if (first == last || first == kUnknownTime)
        return 1;
    return double(last - first);
}

double UnbufferedQueue::listBytes(int index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    double total = 0;
    for (const QKMessage* message = m_heads[index]; message; message = message->link1())
        total += message->dataSize();
    return total;
}

uint32_t UnbufferedQueue::span()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    bool any = false;
    uint32_t earliest = kUnknownTime;
    uint32_t latest = 0;
    for (int index = 0; index < kLists; ++index) {
        if (!m_heads[index])
            continue;
        any = true;
        earliest = std::min(earliest, m_heads[index]->timestamp());
        latest = std::max(latest, m_tails[index]->timestamp());
    }
    if (!any)
        return 0;
    return latest <= earliest ? 1 : latest - earliest;
}

int32_t UnbufferedQueue::videoTimeChanges()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    int32_t changes = 0;
    for (const QKMessage* message = m_heads[1]; message && message->link1(); message = message->link1()) {
        if (message->timestamp() != message->link1()->timestamp())
            ++changes;
    }
    return changes;
}

void UnbufferedQueue::clear()
{
    for (int index = 0; index < kLists; ++index) {
        QKMessage* message = m_heads[index];
        while (message) {
            QKMessage* const next = message->link1();
            media::releaseQKMessage(message);
            message = next;
        }
        m_heads[index] = m_tails[index] = nullptr;
    }
}

} // namespace vello
