// The native half of vello.display.Screen: the screens of the platform's screen manager
// (one on this platform, the main one), each a new Screen object filled from its record
// on every question. Asking takes the "screen" runtime permission first.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include <cstdint>
#include <vector>

namespace vello {
class ScreenManager;
struct ScreenInfo;
} // namespace vello

namespace ovrik {

class ScreenObject;

class ScreenClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // --- Natives ---
    // Null when the manager gives no list.
    ScriptObject* get_screens();
    // Null when the manager has no main-screen record.
    ScriptObject* get_mainScreen();
    // TypeError 2007 ("rect") for a null rectangle; its fields rounded to the nearest
    // integer (halves to even) before the sums.
    ScriptObject* getScreensForRectangle(ScriptObject* rect);

    // The manager the class asks: the platform's, made on first use (the runtime's
    // teardown deletes it), unless one was given.
    vello::ScreenManager* screenManager();
    void setScreenManager(vello::ScreenManager* manager) { m_screenManager = manager; }

private:
    ScreenObject* makeScreen(const vello::ScreenInfo& info);
    ScriptObject* arrayOf(const std::vector<const vello::ScreenInfo*>& infos);

    vello::ScreenManager* m_screenManager = nullptr;
};

class ScreenObject : public EventDispatcherObject {
public:
    // Fails with error 2012 unless the player constructs it.
    ScreenObject(VTable* vtable, ScriptObject* delegate);
    ~ScreenObject() override;

    ScriptObject* get_bounds() const { return m_bounds; }
    ScriptObject* get_visibleBounds() const { return m_visibleBounds; }
    int32_t get_colorDepth() const { return m_colorDepth; }

    void fill(ScriptObject* bounds, ScriptObject* visibleBounds, int32_t colorDepth);

private:
    ScriptObject* m_bounds = nullptr;
    ScriptObject* m_visibleBounds = nullptr;
    int32_t m_colorDepth = 0;
};

inline ScriptObject* ScreenClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ScreenObject(ivtable, prototype);
}

} // namespace ovrik
