// Objects that take part in the responder chain: touches, keys, and the full-screen and
// orientation requests that a view passes up until a controller that holds those
// settings answers them.
#pragma once

#include "platform/Ref.h"

namespace platform {

class Event;
class TouchSet;
struct KeyInput;

class Responder : public Object {
public:
    // The next object up the chain (not retained), or null at its end.
    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    // Answers whether this responder became the first one; the one before resigns.
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const { return firstResponder() == this; }
    static Responder* firstResponder();

    // Unhandled touches go up the chain.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Unhandled keys go up the chain too.
    virtual void keyDown(const KeyInput& key);
    virtual void keyUp(const KeyInput& key);

    // Full screen and orientation: each forwards to the next responder, false or 0 at
    // the chain's end. A responder that holds the settings overrides them.
    virtual void setFullScreen(bool fullScreen);
    virtual bool isFullScreen() const;
    virtual void setAutoOrients(bool autoOrients);
    virtual bool autoOrients() const;
    virtual void setOrientation(int orientation);
    virtual int orientation() const;
    virtual bool isReorienting() const;

protected:
    ~Responder() override;

    // This responder became the first one (true) or stopped being it (false).
    virtual void firstResponderChanged(bool /*isFirst*/) {}
};

} // namespace platform
