#include "platform/Responder.h"

namespace platform {

namespace {

Responder* g_firstResponder = nullptr; // not retained; main thread

} // namespace

Responder::~Responder()
{
    if (g_firstResponder == this)
        g_firstResponder = nullptr;
}

Responder* Responder::firstResponder() { return g_firstResponder; }

bool Responder::becomeFirstResponder()
{
    if (g_firstResponder == this)
        return true;
    if (!canBecomeFirstResponder())
        return false;
    if (g_firstResponder)
        g_firstResponder->resignFirstResponder();
    g_firstResponder = this;
    firstResponderChanged(true);
    return true;
}

bool Responder::resignFirstResponder()
{
    if (g_firstResponder == this) {
        g_firstResponder = nullptr;
        firstResponderChanged(false);
    }
    return true;
}

#define TARMO_FORWARD_TOUCHES(name)                                  \
    void Responder::name(const TouchSet& touches, const Event& event) \
    {                                                                \
        if (Responder* next = nextResponder())                       \
            next->name(touches, event);                              \
    }
TARMO_FORWARD_TOUCHES(touchesBegan)
TARMO_FORWARD_TOUCHES(touchesMoved)
TARMO_FORWARD_TOUCHES(touchesEnded)
TARMO_FORWARD_TOUCHES(touchesCancelled)
#undef TARMO_FORWARD_TOUCHES

void Responder::keyDown(const KeyInput& key)
{
    if (Responder* next = nextResponder())
        next->keyDown(key);
}

void Responder::keyUp(const KeyInput& key)
{
    if (Responder* next = nextResponder())
        next->keyUp(key);
}

void Responder::setFullScreen(bool fullScreen)
{
    if (Responder* next = nextResponder())
        next->setFullScreen(fullScreen);
}

bool Responder::isFullScreen() const
{
    const Responder* next = nextResponder();
    return next && next->isFullScreen();
}

void Responder::setAutoOrients(bool autoOrients)
{
    if (Responder* next = nextResponder())
        next->setAutoOrients(autoOrients);
}

bool Responder::autoOrients() const
{
    const Responder* next = nextResponder();
    return next && next->autoOrients();
}

void Responder::setOrientation(int orientation)
{
    if (Responder* next = nextResponder())
        next->setOrientation(orientation);
}

int Responder::orientation() const
{
    const Responder* next = nextResponder();
    return next ? next->orientation() : 0;
}

bool Responder::isReorienting() const
{
    const Responder* next = nextResponder();
    return next && next->isReorienting();
}

} // namespace platform
