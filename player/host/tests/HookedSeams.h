// The player's seams as the tests drive them: one fake of every interface of
// `PlayerSeams`, installed into a player, whose every entry a test may set. An entry left
// unset gives the interface's own answer (the real operation, or the neutral one).
#pragma once

#include "player/host/CorePlayer.h"
#include "player/host/PlayerSeams.h"

#include <cstdint>
#include <functional>

namespace vello::test {

struct SeamHooks {
    // The frame tick's, the resets' and the activations'.
    std::function<void()> executeQueued;
    std::function<void(DisplayList&)> enterFrameEvent;
    std::function<void(bool active)> activateEvent;
    std::function<void(ovrik::ScriptObject* window, bool active)> windowActivateEvent;
    std::function<bool(ovrik::ScriptObject* window, bool closing, bool cancelable)> windowCloseEvent;
    std::function<void()> recordFrameStatistics;
    std::function<tickseams::StreamSync(ScriptThread&)> streamSync;
    std::function<void(ScriptObject* listener, const char* event, SObject* clip)> broadcastByName;
    std::function<void(SObject* node, int32_t index, double value)> setClipProperty;
    // The tick's mouse re-test (code 2 of the mouse dispatch), kept apart from the views'.
    std::function<void(DisplayList&, int32_t kind, int32_t x, int32_t y)> mouseRetest;
    // The views'.
    std::function<bool(DisplayList&, int32_t code, int32_t x, int32_t y, int32_t buttons)> handleMouseEvent;
    std::function<bool(SObject* node)> useHandCursor;
    std::function<bool(DisplayList&, const coreplayer::TouchEventData&)> handleTouchEvent;
    std::function<bool(DisplayList&, const GestureRecord&)> gestureEvent;
    std::function<void(int32_t bit)> clipEvents;
    std::function<void(DisplayList&, const char* type)> stageEvent;
    std::function<bool(DisplayList&, const char* type, int32_t charCode, int32_t keyCode, int32_t location)>
        keyboardEvent;
    std::function<bool(DisplayList&, int32_t kind, const render::SRECT& rect)> softKeyboardEvent;
    std::function<bool(DisplayList&, int32_t before, int32_t after)> orientationChanging;
    std::function<void(DisplayList&, int32_t before, int32_t after)> orientationChanged;
    std::function<bool(DisplayList&, int32_t x, int32_t y, bool release)> textCapture;
    std::function<bool(DisplayList&, SObject* hit)> wantsSoftKeyboard;
    std::function<ScriptPlayer*(DisplayList&)> captureMovie;
    std::function<render::SRECT(DisplayList&)> panRect;
    std::function<void(DisplayList&, int32_t dx, int32_t dy)> panStage;
};

class HookedSeams final : public tickseams::ScriptEnvironment,
                          public tickseams::FrameStatistics,
                          public tickseams::StreamSounds,
                          public tickseams::Broadcasts,
                          public tickseams::ClipProperties,
                          public viewseams::MouseDispatch,
                          public viewseams::TouchDispatch,
                          public viewseams::Gestures,
                          public viewseams::ClipEvents,
                          public viewseams::StageEvents,
                          public viewseams::TextFields,
                          public viewseams::StagePan {
public:
    // Every seam of `player` answers through these fakes from here on; `uninstall` gives
    // them back their own answers.
    void install(CorePlayer& player) { installAs(player, this); }
    void uninstall(CorePlayer& player) { installAs(player, nullptr); }

    SeamHooks hooks;

    void executeQueued(CorePlayer& player) override
    {
        hooks.executeQueued ? hooks.executeQueued() : ScriptEnvironment::executeQueued(player);
    }
    void enterFrameEvent(CorePlayer& player, DisplayList& list) override
    {
        hooks.enterFrameEvent ? hooks.enterFrameEvent(list) : ScriptEnvironment::enterFrameEvent(player, list);
    }
    void activateEvent(CorePlayer& player, bool active) override
    {
        hooks.activateEvent ? hooks.activateEvent(active) : ScriptEnvironment::activateEvent(player, active);
    }
    void windowActivateEvent(CorePlayer& player, ovrik::ScriptObject* window, bool active) override
    {
        hooks.windowActivateEvent ? hooks.windowActivateEvent(window, active)
                                  : ScriptEnvironment::windowActivateEvent(player, window, active);
    }
    bool windowCloseEvent(CorePlayer& player, ovrik::ScriptObject* window, bool closing, bool cancelable) override
    {
        return hooks.windowCloseEvent ? hooks.windowCloseEvent(window, closing, cancelable)
                                      : ScriptEnvironment::windowCloseEvent(player, window, closing, cancelable);
    }
    void recordFrameStatistics(CorePlayer& player) override
    {
        hooks.recordFrameStatistics ? hooks.recordFrameStatistics() : FrameStatistics::recordFrameStatistics(player);
    }
    tickseams::StreamSync streamSync(ScriptThread& timeline) override
    {
        return hooks.streamSync ? hooks.streamSync(timeline) : StreamSounds::streamSync(timeline);
    }
    void broadcastByName(CorePlayer& player, ScriptObject* listener, const char* event, SObject* clip) override
    {
        hooks.broadcastByName ? hooks.broadcastByName(listener, event, clip)
                              : Broadcasts::broadcastByName(player, listener, event, clip);
    }
    void setClipProperty(CorePlayer& player, SObject* node, int32_t index, double value) override
    {
        hooks.setClipProperty ? hooks.setClipProperty(node, index, value)
                              : ClipProperties::setClipProperty(player, node, index, value);
    }

    bool handleMouseEvent(CorePlayer& player, DisplayList& list, int32_t code, int32_t x, int32_t y,
                          int32_t buttons) override
    {
        if (code == kRetest) {
            if (!hooks.mouseRetest)
                return MouseDispatch::handleMouseEvent(player, list, code, x, y, buttons);
            hooks.mouseRetest(list, code, x, y);
            return false;
        }
        return hooks.handleMouseEvent ? hooks.handleMouseEvent(list, code, x, y, buttons)
                                      : MouseDispatch::handleMouseEvent(player, list, code, x, y, buttons);
    }
    bool useHandCursor(CorePlayer& player, SObject* node) override
    {
        return hooks.useHandCursor ? hooks.useHandCursor(node) : MouseDispatch::useHandCursor(player, node);
    }
    bool handleTouchEvent(CorePlayer& player, DisplayList& list, const coreplayer::TouchEventData& record) override
    {
        return hooks.handleTouchEvent ? hooks.handleTouchEvent(list, record)
                                      : TouchDispatch::handleTouchEvent(player, list, record);
    }
    bool gestureEvent(CorePlayer& player, DisplayList& list, const GestureRecord& record) override
    {
        return hooks.gestureEvent ? hooks.gestureEvent(list, record) : Gestures::gestureEvent(player, list, record);
    }
    void clipEvents(CorePlayer& player, int32_t bit) override
    {
        hooks.clipEvents ? hooks.clipEvents(bit) : ClipEvents::clipEvents(player, bit);
    }
    void stageEvent(DisplayList& list, const char* type) override
    {
        hooks.stageEvent ? hooks.stageEvent(list, type) : StageEvents::stageEvent(list, type);
    }
    bool keyboardEvent(DisplayList& list, const char* type, int32_t charCode, int32_t keyCode,
                       int32_t location) override
    {
        return hooks.keyboardEvent ? hooks.keyboardEvent(list, type, charCode, keyCode, location)
                                   : StageEvents::keyboardEvent(list, type, charCode, keyCode, location);
    }
    bool softKeyboardEvent(DisplayList& list, int32_t kind, const render::SRECT& rect) override
    {
        return hooks.softKeyboardEvent ? hooks.softKeyboardEvent(list, kind, rect)
                                       : StageEvents::softKeyboardEvent(list, kind, rect);
    }
    bool orientationChanging(DisplayList& list, int32_t before, int32_t after) override
    {
        return hooks.orientationChanging ? hooks.orientationChanging(list, before, after)
                                         : StageEvents::orientationChanging(list, before, after);
    }
    void orientationChanged(DisplayList& list, int32_t before, int32_t after) override
    {
        hooks.orientationChanged ? hooks.orientationChanged(list, before, after)
                                 : StageEvents::orientationChanged(list, before, after);
    }
    bool textCapture(DisplayList& list, int32_t x, int32_t y, bool release) override
    {
        return hooks.textCapture ? hooks.textCapture(list, x, y, release)
                                 : TextFields::textCapture(list, x, y, release);
    }
    bool wantsSoftKeyboard(DisplayList& list, SObject* hit) override
    {
        return hooks.wantsSoftKeyboard ? hooks.wantsSoftKeyboard(list, hit) : TextFields::wantsSoftKeyboard(list, hit);
    }
    ScriptPlayer* captureMovie(DisplayList& list) override
    {
        return hooks.captureMovie ? hooks.captureMovie(list) : TextFields::captureMovie(list);
    }
    render::SRECT panRect(DisplayList& list) override
    {
        return hooks.panRect ? hooks.panRect(list) : StagePan::panRect(list);
    }
    void panStage(DisplayList& list, int32_t dx, int32_t dy) override
    {
        hooks.panStage ? hooks.panStage(list, dx, dy) : StagePan::panStage(list, dx, dy);
    }

private:
    static constexpr int32_t kRetest = 2;

    void installAs(CorePlayer& player, HookedSeams* fakes)
    {
        PlayerSeams& seams = player.seams();
        seams.scriptEnvironment.install(fakes);
        seams.frameStatistics.install(fakes);
        seams.streamSounds.install(fakes);
        seams.broadcasts.install(fakes);
        seams.clipProperties.install(fakes);
        seams.mouse.install(fakes);
        seams.touch.install(fakes);
        seams.gestures.install(fakes);
        seams.clipEvents.install(fakes);
        seams.stageEvents.install(fakes);
        seams.textFields.install(fakes);
        seams.stagePan.install(fakes);
    }
};

} // namespace vello::test
