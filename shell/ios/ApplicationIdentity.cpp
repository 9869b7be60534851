#include "shell/ios/ApplicationIdentity.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/EventDispatcherObject.h"
#include "api/events/EventObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/ExceptionRecord.h"

namespace runtime {

namespace pcid = ovrik::playerglobal::cid;

ApplicationIdentity::ApplicationIdentity(ovrik::PlayerAvmCore* core, ovrik::PlayerToplevel* toplevel)
    : Gelmo::GCRoot(core->gc(), this, sizeof(*this))
    , m_core(core)
    , m_toplevel(toplevel)
{
    ovrik::ScriptObject* dispatcher = nullptr;
    if (toplevel && !core->callInFrame(toplevel->getBaseDomain(), [&] {
            dispatcher = toplevel->constructObject(toplevel->getPlayerClass(pcid::EventDispatcher), "");
        })) {
        m_dispatcher = dispatcher;
    }
}

ovrik::EventDispatcherObject* ApplicationIdentity::dispatcher() const
{
    return static_cast<ovrik::EventDispatcherObject*>(m_dispatcher.value());
}

ApplicationIdentity::~ApplicationIdentity()
{
    m_descriptor.clear();
    m_version.clear();
    m_applicationDirectory.clear();
    m_storagePath.clear();
    m_key.clear();
    m_dispatcher.clear();
}

template <class Make>
bool ApplicationIdentity::dispatchMade(Make&& make)
{
    ovrik::EventDispatcherObject* const dispatcher = this->dispatcher();
    if (!dispatcher)
        return false;
    bool prevented = false;
    if (ovrik::ExceptionRecord* thrown = m_core->callInFrame(m_toplevel->getBaseDomain(), [&] {
            auto* event = static_cast<ovrik::EventObject*>(make());
            if (event)
                prevented = !dispatcher->dispatchEventFunction(event);
        })) {
        m_core->handleUncaughtExceptionFromDispatcher(thrown, dispatcher);
        return false;
    }
    return prevented;
}

ovrik::ScriptObject* ApplicationIdentity::newFile() const
{
    ovrik::ScriptObject* file = nullptr;
    if (m_core->callInFrame(m_toplevel->getBaseDomain(),
                            [&] { file = m_toplevel->constructObject(m_toplevel->getPlayerClass(pcid::File), ""); }))
        return nullptr;
    return file;
}

bool ApplicationIdentity::dispatchInvokeEvent(ovrik::ScriptObject* currentDirectory,
                                              const std::vector<std::string>& arguments, const char* reason)
{
    return dispatchMade([&] {
        ovrik::ArrayObject* argv = static_cast<ovrik::ArrayClass*>(m_toplevel->arrayClass())->newArray(uint32_t(arguments.size()));
        for (const std::string& argument : arguments) {
            const ovrik::Atom value = ovrik::stringAtom(m_core->newStringUTF8(argument.c_str()));
            argv->push(&value, 1);
        }
        return m_toplevel->constructObject(m_toplevel->getPlayerClass(pcid::InvokeEvent), "SbbooS",
                                           m_core->internConstantString("invoke"), 0, 0, currentDirectory, argv,
                                           reason ? m_core->newStringUTF8(reason) : nullptr);
    });
}

bool ApplicationIdentity::dispatchLaterInvokeEvent(const std::vector<std::string>& arguments)
{
    // The folder "/": a File, which holds no path yet.
    return dispatchInvokeEvent(newFile(), arguments, nullptr);
}

bool ApplicationIdentity::dispatchStatusEvent(const char* code, const char* level)
{
    return dispatchMade([&] {
        return m_toplevel->constructObject(m_toplevel->getPlayerClass(pcid::StatusEvent), "Sbbss",
                                           m_core->internConstantString("status"), 0, 0, code, level);
    });
}

bool ApplicationIdentity::dispatchExiting(bool cancelable)
{
    return dispatchMade([&] {
        return m_toplevel->constructObject(m_toplevel->getPlayerClass(pcid::Event), "Sbb",
                                           m_core->internConstantString("exiting"), 0, int(cancelable));
    });
}

} // namespace runtime
