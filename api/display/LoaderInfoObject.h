// The native half of vello.display.LoaderInfo, as far as uncaught errors need it: the
// field behind `uncaughtErrorEvents`, the dispatcher of the movie's uncaught-error
// listeners, which the compiled getter makes on first use. The rest of the loading
// record comes with the loaders.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

class LoaderInfoClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class LoaderInfoObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~LoaderInfoObject() override;

    EventDispatcherObject* _getUncaughtErrorEvents() const { return m_uncaughtErrorEvents.value(); }
    void _setUncaughtErrorEvents(EventDispatcherObject* value) { m_uncaughtErrorEvents = value; }

    EventDispatcherObject* uncaughtErrorDispatcher() const override { return m_uncaughtErrorEvents.value(); }
    // No Loader loads a movie yet: every LoaderInfo is a root movie's.
    EventDispatcherObject* loaderOfInfo() const override { return nullptr; }

private:
    Gelmo::WriteBarrierRC<EventDispatcherObject> m_uncaughtErrorEvents;
};

inline ScriptObject* LoaderInfoClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) LoaderInfoObject(ivtable, prototype);
}

} // namespace ovrik
