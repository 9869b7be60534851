#include "api/desktop/process/NativeProcessObject.h"

#include "api/desktop/process/CTTask.h"
#include "api/desktop/process/TaskHandlers.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/EventObject.h"

#include "player/core/VelloFileString.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/RunCaught.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace ovrik {

namespace pcid = playerglobal::cid;

namespace {

vello::CorePlayer* playerOf(ScriptObject* object)
{
    return static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(object->core())->player());
}

} // namespace

// --- The class ---

ScriptObject* NativeProcessClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) NativeProcessObject(ivtable, prototype);
}

bool NativeProcessClass::isValidExecutable(FileObject* file)
{
    return isValidExecutableFile(file);
}

// --- The process object ---

NativeProcessObject::NativeProcessObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

NativeProcessObject::~NativeProcessObject()
{
    if (m_core && m_core->isRunning()) {
        // The stop forgets the handler's id; the wait still needs it.
        const int32_t handlerId = m_handlerId;
        stop();
        m_handlerId = handlerId;
        waitForReader();
    }
    m_core.reset();
    m_running = false;
    m_handlerId = -1;
    m_standardError.clear();
    m_standardInput.clear();
    m_standardOutput.clear();
}

ScriptObject* NativeProcessObject::get_standardOutput()
{
    return standardOutput();
}

ScriptObject* NativeProcessObject::get_standardError()
{
    return standardError();
}

ScriptObject* NativeProcessObject::get_standardInput()
{
    return standardInput();
}

InboundPipeObject* NativeProcessObject::standardOutput()
{
    if (!m_standardOutput.value()) {
        auto* toplevel = PlayerToplevel::of(this->toplevel());
        auto* pipe = static_cast<InboundPipeObject*>(toplevel->constructObject(toplevel->getPlayerClass(pcid::InboundPipe), ""));
        m_standardOutput.set(gc(), this, pipe);
        pipe->setCore(m_core);
    }
    return m_standardOutput.value();
}

InboundPipeObject* NativeProcessObject::standardError()
{
    if (!m_standardError.value()) {
        auto* toplevel = PlayerToplevel::of(this->toplevel());
        auto* pipe = static_cast<InboundPipeObject*>(toplevel->constructObject(toplevel->getPlayerClass(pcid::InboundPipe), ""));
        m_standardError.set(gc(), this, pipe);
        pipe->setCore(m_core);
    }
    return m_standardError.value();
}

OutboundPipeObject* NativeProcessObject::standardInput()
{
    if (!m_standardInput.value()) {
        auto* toplevel = PlayerToplevel::of(this->toplevel());
        auto* pipe =
            static_cast<OutboundPipeObject*>(toplevel->constructObject(toplevel->getPlayerClass(pcid::OutboundPipe), ""));
        m_standardInput.set(gc(), this, pipe);
        pipe->setProcess(this);
    }
    return m_standardInput.value();
}

void NativeProcessObject::setPipeCores(const std::shared_ptr<NativeProcessCore>& core)
{
    standardOutput()->setCore(core);
    standardError()->setCore(core);
}

void NativeProcessObject::closeInput()
{
    if (!m_core)
        return;
    IOutboundPipe& input = m_core->standardInputPipe();
    if (input.isClosed())
        return;
    input.close();
    dispatchSimpleEvent(core()->internConstantString("standardInputClose"), false, false);
}

void NativeProcessObject::exit(bool force)
{
    if (m_core)
        m_core->exit(force);
}

void NativeProcessObject::internalStart(String* executable, ScriptObject* argumentVector, String* workingDirectory)
{
    auto* arguments = dynamic_cast<ObjectVectorObject*>(argumentVector);
    auto* toplevel = PlayerToplevel::of(this->toplevel());
    const vello::VelloFileString executablePath(executable);
    std::vector<String*> argumentArray;
    const uint32_t count = arguments ? arguments->length() : 0;
    argumentArray.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Atom element = arguments->getUintProperty(i);
        String* text = isString(element) ? atomPtr<String>(element) : nullptr;
        toplevel->checkNull(text, "arg");
        argumentArray.push_back(text);
    }
    // The Strings live in this vector, where the collector does not look.
    Gelmo::GCRoot argumentsRoot(gc(), argumentArray.data(), argumentArray.size() * sizeof(String*));
    const vello::VelloFileString directory =
        workingDirectory && workingDirectory->length() > 0 ? vello::VelloFileString(workingDirectory)
                                                           : vello::VelloFileString();

    // A failed core of an earlier start goes here.
    m_core = createNativeProcess();
    InboundPipeObject* output = standardOutput();
    InboundPipeObject* error = standardError();
    output->buffer().clear();
    error->buffer().clear();
    m_core->standardOutputPipe().setBuffer(&output->buffer());
    m_core->standardErrorPipe().setBuffer(&error->buffer());

    m_running = m_core->start(executablePath, argumentArray, directory);
    if (m_running) {
        setPipeCores(m_core);
        auto* handler = new NativeProcessASyncHandler(playerOf(this), this);
        m_handlerId = handler->clientId;
        handler->startReader();
        return;
    }
    m_core->standardOutputPipe().setBuffer(nullptr);
    m_core->standardErrorPipe().setBuffer(nullptr);
    const char* reason = m_core->errorText();
    ErrorClass::throwError(toplevel->errorClass(), errors::kNativeProcessStartFailed,
                           core()->newStringUTF8(reason, int32_t(std::strlen(reason))));
}

void NativeProcessObject::stop()
{
    if (m_core)
        m_core->stop();
    if (vello::NetworkASync* handler = playerOf(this)->messageManager().findClient(m_handlerId))
        handler->closed.store(true);
    m_handlerId = -1;
}

void NativeProcessObject::waitForReader()
{
    if (m_handlerId < 0)
        return;
    vello::ASyncManager& manager = playerOf(this)->messageManager();
    vello::NetworkASync* client = manager.findClient(m_handlerId);
    if (!client)
        client = manager.findClosedClient(m_handlerId);
    if (auto* handler = dynamic_cast<NativeProcessASyncHandler*>(client)) {
        // A reader that already finished is not waited for: its signal was taken.
        if (!handler->idle.load())
            handler->readerDone().wait(-1);
    }
}

void NativeProcessObject::onExit(double exitCode, bool hasExitCode)
{
    closeInput();
    setPipeCores(nullptr);
    waitForReader();
    m_core.reset();
    m_running = false;
    m_handlerId = -1;

    PlayerAvmCore* core = playerCore();
    if (ExceptionRecord* thrown = runCaught(core, [&] {
            auto* toplevel = PlayerToplevel::of(this->toplevel());
            ClassClosure* exitClass = toplevel->getPlayerClass(pcid::NativeProcessExitEvent);
            const Atom type = toplevel->getPublicProperty(exitClass->atom(), core->internConstantString("EXIT"));
            auto* event = static_cast<EventObject*>(toplevel->constructObject(exitClass, "abb", type, 0, 0));
            if (hasExitCode)
                toplevel->setPublicProperty(event, core->internConstantString("exitCode"), core->doubleToAtom(exitCode));
            dispatchEventFunction(event);
        }))
        core->handleUncaughtExceptionFromDispatcher(thrown, this);
}

void NativeProcessObject::dispatchPipeData(String* type, InboundPipeObject* pipe, uint32_t bytes)
{
    if (hasListenerFor(core()->internString(type), false))
        dispatchProgressEvent(type, false, false, bytes, 0);
    else
        pipe->buffer().clear();
}

void NativeProcessObject::dispatchByTypeName(uint32_t classIndex, const char* typeName)
{
    auto* toplevel = PlayerToplevel::of(this->toplevel());
    ClassClosure* eventClass = toplevel->getPlayerClass(classIndex);
    const Atom type = toplevel->getPublicProperty(eventClass->atom(), core()->internConstantString(typeName));
    auto* event = static_cast<EventObject*>(toplevel->constructObject(eventClass, "abb", type, 0, 0));
    dispatchEventFunction(event);
}

void NativeProcessObject::writeToInput(const uint8_t* bytes, uint32_t length)
{
    if (!m_core || m_core->standardInputPipe().isClosed()) {
        dispatchInputIOError();
        return;
    }
    playerOf(this)->queueBackgroundWork(new NativeProcessBackgroundWrite(this, bytes, length));
}

void NativeProcessObject::dispatchInputProgress(uint32_t bytes)
{
    String* type = core()->internConstantString("standardInputProgress");
    if (hasListenerFor(type, false))
        dispatchProgressEvent(type, false, false, bytes, 0);
}

void NativeProcessObject::dispatchInputIOError()
{
    String* type = core()->internConstantString("standardInputIoError");
    if (hasListenerFor(type, false))
        dispatchIOErrorEvent(type, false, false, errors::kNativeProcessWriteFailed, nullptr);
}

// --- The handler ---

NativeProcessASyncHandler::NativeProcessASyncHandler(vello::CorePlayer* player, NativeProcessObject* process)
    : NetworkASync(player->messageManager(), player)
    , GCRoot(process->gc(), this, sizeof(*this))
    , m_core(process->sharedCore())
    , m_processObject(process)
{
}

NativeProcessASyncHandler::~NativeProcessASyncHandler()
{
    m_readerDone.reset();
    m_processObject = nullptr;
}

bool NativeProcessASyncHandler::startReader()
{
    idle.store(false);
    m_readerDone = std::make_unique<Gelmo::TThreadWait>(&m_readerThread);
    if (m_readerThread.start(&NativeProcessASyncHandler::readerMain, this))
        return true;
    idle.store(true);
    return false;
}

void NativeProcessASyncHandler::readerMain(void* argument)
{
    auto* handler = static_cast<NativeProcessASyncHandler*>(argument);
    NativeProcessCore* core = handler->m_core.get();
    core->readLoop(*handler);
    if (!core->isStopped())
        handler->postMessage(new ExitMessage(handler->m_exitCode, handler->m_hasExitCode));
    handler->m_readerDone->signal();
    // Last: once idle (and closed), the queue may delete the handler.
    handler->idle.store(true);
}

void NativeProcessASyncHandler::shutdown()
{
    if (NativeProcessObject* process = m_processObject.value())
        process->stop();
}

void NativeProcessASyncHandler::handleMessage(PipeDataMessage& message)
{
    NativeProcessObject* process = m_processObject.value();
    if (!process)
        return;
    const bool output = message.pipe == kOutputPipe;
    InboundPipeObject* pipe = output ? process->standardOutput() : process->standardError();
    const uint32_t bytes = pipe->get_bytesAvailable();
    if (bytes == 0)
        return;
    process->dispatchPipeData(process->core()->internConstantString(output ? "standardOutputData" : "standardErrorData"),
                              pipe, bytes);
}

void NativeProcessASyncHandler::handleMessage(PipeCloseMessage& message)
{
    if (NativeProcessObject* process = m_processObject.value())
        process->dispatchByTypeName(pcid::Event, message.pipe == kOutputPipe ? "STANDARD_OUTPUT_CLOSE"
                                                                             : "STANDARD_ERROR_CLOSE");
}

void NativeProcessASyncHandler::handleMessage(PipeErrorMessage& message)
{
    if (NativeProcessObject* process = m_processObject.value())
        process->dispatchByTypeName(pcid::IOErrorEvent, message.pipe == kOutputPipe ? "STANDARD_OUTPUT_IO_ERROR"
                                                                                    : "STANDARD_ERROR_IO_ERROR");
}

void NativeProcessASyncHandler::handleMessage(ExitMessage& message)
{
    if (NativeProcessObject* process = m_processObject.value())
        process->onExit(message.exitCode, message.hasExitCode);
    m_processObject = nullptr;
    closed.store(true);
}

// --- The background write ---

NativeProcessBackgroundWrite::NativeProcessBackgroundWrite(NativeProcessObject* process, const uint8_t* bytes,
                                                           uint32_t length)
    : GCRoot(process->gc(), this, sizeof(*this))
    , m_processObject(process)
    , m_core(process->sharedCore())
    , m_data(new uint8_t[length ? length : 1])
    , m_length(length)
{
    if (length)
        std::memcpy(m_data.get(), bytes, length);
}

NativeProcessBackgroundWrite::~NativeProcessBackgroundWrite()
{
    m_processObject = nullptr;
    m_core.reset();
    m_data.reset();
}

void NativeProcessBackgroundWrite::run(vello::BackgroundServices&)
{
    NativeProcessCore* core = m_core.get();
    if (core && core->isRunning() && !core->standardInputPipe().isClosed() && !core->isExitRequested())
        m_result = core->standardInputPipe().write(m_data.get(), m_length);
}

void NativeProcessBackgroundWrite::complete(vello::CorePlayer*)
{
    NativeProcessObject* process = m_processObject.value();
    if (!process)
        return;
    if (m_result)
        process->dispatchInputProgress(m_length);
    else
        process->dispatchInputIOError();
}

} // namespace ovrik
