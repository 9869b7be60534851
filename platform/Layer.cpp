#include "platform/Layer.h"

#include "platform/Assert.h"

#include <vector>

namespace platform {

namespace {

Layer::DisplayObserver& displayObserver()
{
    static Layer::DisplayObserver observer;
    return observer;
}

// The disable-actions value of each open transaction, innermost last (main thread).
std::vector<bool>& transactionStack()
{
    static std::vector<bool> stack;
    return stack;
}

} // namespace

void Layer::setDisplayObserver(DisplayObserver observer) { displayObserver() = std::move(observer); }

bool Layer::displayIfNeeded()
{
    if (!m_needsDisplay)
        return false;
    m_needsDisplay = false;
    Ref<Layer> keepAlive(this); // the delegate may drop the last other reference
    if (m_delegate)
        m_delegate->displayLayer(*this);
    if (displayObserver())
        displayObserver()(*this);
    return true;
}

void Transaction::begin()
{
    auto& stack = transactionStack();
    stack.push_back(stack.empty() ? false : stack.back());
}

void Transaction::commit()
{
    auto& stack = transactionStack();
    TARMO_ASSERT(!stack.empty());
    stack.pop_back();
}

void Transaction::setDisableActions(bool disable)
{
    auto& stack = transactionStack();
    if (!stack.empty())
        stack.back() = disable;
}

bool Transaction::disableActions()
{
    const auto& stack = transactionStack();
    return !stack.empty() && stack.back();
}

} // namespace platform
