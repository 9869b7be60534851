#include "device/media/InputMediaStream.h"

#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/StreamSettings.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Toplevel.h"

#include <utility>

namespace ovrik {

using Gelmo::CriticalSectionGuard;

namespace {

vello::CorePlayer* playerOf(ScriptObject* object)
{
    return static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(object->core())->player());
}

} // namespace

// ---- The script object

ScriptObject* InputMediaStreamClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) InputMediaStreamObject(ivtable, prototype);
}

InputMediaStreamObject::InputMediaStreamObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

InputMediaStreamObject::~InputMediaStreamObject()
{
    if (InputMediaStream* const stream = std::exchange(m_stream, nullptr))
        stream->ownerGone();
}

void InputMediaStreamObject::copySettings()
{
    m_stream->setEndian(m_endian == 1 ? Endian::Little : Endian::Big);
    m_stream->setObjectEncoding(m_objectEncoding);
}

void InputMediaStreamObject::open()
{
    if (!m_stream)
        return;
    copySettings();
    m_stream->open();
}

void InputMediaStreamObject::close()
{
    if (m_stream)
        m_stream->close();
}

void InputMediaStreamObject::set_objectEncoding(uint32_t version)
{
    m_objectEncoding = checkedObjectEncoding(toplevel(), version);
    if (m_stream)
        m_stream->setObjectEncoding(m_objectEncoding);
}

String* InputMediaStreamObject::get_endian() const
{
    return endianName(core(), m_endian == 1 ? Endian::Little : Endian::Big);
}

void InputMediaStreamObject::set_endian(String* type)
{
    const Endian endian = endianFromName(toplevel(), type, "endian");
    m_endian = endian == Endian::Little ? 1 : 0;
    if (m_stream)
        m_stream->setEndian(endian);
}

InputMediaStream& InputMediaStreamObject::checkOpen()
{
    if (!m_stream || !m_stream->isLoaded())
        toplevel()->throwIOError(errors::kUrlStreamNotOpen);
    return *m_stream;
}

uint32_t InputMediaStreamObject::get_bytesAvailable()
{
    return checkOpen().available();
}

void InputMediaStreamObject::readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    InputMediaStream& stream = checkOpen();
    if (!bytes)
        toplevel()->throwTypeErrorWithName(errors::kNullArgument, "bytes");
    if (length == 0)
        length = stream.available();
    stream.checkAvailable(length);
    stream.readBytes(bytes->byteArray(), offset, length);
}

String* InputMediaStreamObject::readMultiByte(uint32_t length, String* charSet)
{
    InputMediaStream& stream = checkOpen();
    if (!charSet)
        toplevel()->throwTypeErrorWithName(errors::kNullArgument, "charSet");
    stream.checkAvailable(length);
    return stream.readMultiByte(length, charSet);
}

String* InputMediaStreamObject::readUTF()
{
    return checkOpen().readUTF();
}

String* InputMediaStreamObject::readUTFBytes(uint32_t length)
{
    InputMediaStream& stream = checkOpen();
    stream.checkAvailable(length);
    return stream.readUTFBytes(length);
}

Atom InputMediaStreamObject::readObject()
{
    return checkOpen().readObject();
}

InputMediaStream* bindInputMediaStream(InputMediaStreamObject* object,
                                       std::unique_ptr<PlatformMediaStream> platformStream)
{
    // The queue owns the stream from here on and deletes it once it is closed and idle.
    auto* const stream = new InputMediaStream(playerOf(object), object);
    object->m_stream = stream;
    stream->setPlatformStream(std::move(platformStream));
    return stream;
}

// ---- The native stream

InputMediaStream::InputMediaStream(vello::CorePlayer* player, InputMediaStreamObject* owner)
    : vello::NetworkASync(player->messageManager(), player)
    , m_roots{owner->toplevel(), owner->gc()->weakRefFor(owner)}
    , m_root(owner->gc(), &m_roots, sizeof m_roots)
{
    setEndian(Endian::Big);
    setObjectEncoding(kAmf3);
}

InputMediaStream::~InputMediaStream()
{
    m_ownerHold = nullptr;
}

void InputMediaStream::setPlatformStream(std::unique_ptr<PlatformMediaStream> platformStream)
{
    CriticalSectionGuard guard(m_monitor);
    m_platformStream = std::move(platformStream);
    m_totalBytes = m_platformStream ? m_platformStream->size() : 0;
}

InputMediaStreamObject* InputMediaStream::owner() const
{
    if (m_detached || !m_roots.ownerRef)
        return nullptr;
    return static_cast<InputMediaStreamObject*>(m_roots.ownerRef->get());
}

bool InputMediaStream::isLoaded()
{
    CriticalSectionGuard guard(m_monitor);
    return m_platformStream && m_platformStream->isLoaded();
}

uint32_t InputMediaStream::available() const
{
    CriticalSectionGuard guard(m_monitor);
    return m_monitor.bytesLoaded - m_monitor.readPosition;
}

void InputMediaStream::read(void* destination, uint32_t count)
{
    {
        CriticalSectionGuard guard(m_monitor);
        State& state = m_monitor;
        if (state.bytesLoaded - state.readPosition >= count && m_platformStream &&
            m_platformStream->read(destination, state.readPosition, count)) {
            state.readPosition += count;
            return;
        }
    }
    throwEOFError();
}

void InputMediaStream::updateOwnerHold()
{
    const State& state = m_monitor;
    const bool underWay = state.notifyPosted || state.opening || (state.stopRequested && state.workerActive);
    InputMediaStreamObject* const object = underWay && !closed.load() ? owner() : nullptr;
    if (m_ownerHold.value() != object)
        m_ownerHold = object;
}

bool InputMediaStream::markNotify()
{
    State& state = m_monitor;
    if (state.notifyPosted)
        return false;
    state.notifyPosted = true;
    return true;
}

void InputMediaStream::postNotify()
{
    postMessage(new NotifyMessage);
}

void InputMediaStream::open()
{
    if (!m_closed || m_failed || m_detached)
        return;
    // A worker that has left its passes is only returning: let it end before the queue
    // is told that a worker runs, or its end would say none does.
    bool active = false;
    {
        CriticalSectionGuard guard(m_monitor);
        active = m_monitor.workerActive;
    }
    if (!active && m_thread.isRunning())
        m_thread.stop(Gelmo::TSafeThread::kDestroyStopMilliseconds);
    idle.store(false);

    bool post = false;
    {
        CriticalSectionGuard guard(m_monitor);
        State& state = m_monitor;
        state.stopRequested = false;
        if (!state.opening) {
            state.bytesLoaded = 0;
            state.readPosition = 0;
            if (state.workerActive) {
                // A worker asked to stop has not seen the request yet: it goes on with
                // the steps from the start.
                state.condition.broadcast(m_monitor);
            } else {
                state.opening = true;
                state.workerActive = true;
                if (!m_thread.start(&threadEntry, this)) {
                    state.opening = false;
                    state.workerActive = false;
                    state.errorPending = true;
                    post = markNotify();
                    idle.store(true);
                }
            }
        }
        m_closed = false;
        updateOwnerHold();
    }
    if (post)
        postNotify();
}

void InputMediaStream::close()
{
    if (m_closed)
        return;
    {
        CriticalSectionGuard guard(m_monitor);
        m_monitor.stopRequested = true;
        m_monitor.condition.broadcast(m_monitor);
        updateOwnerHold();
    }
    m_closed = true;
}

void InputMediaStream::threadEntry(void* argument)
{
    auto* const stream = static_cast<InputMediaStream*>(argument);
    stream->runWorker();
    // The stream may be deleted from here on.
    stream->idle.store(true);
}

void InputMediaStream::runWorker()
{
    // Every report is posted after the monitor is left: the queue's lock is never taken
    // under it.
    auto finish = [&](bool State::*pending) {
        bool post = false;
        {
            CriticalSectionGuard guard(m_monitor);
            State& state = m_monitor;
            state.*pending = true;
            state.opening = false;
            state.workerActive = false;
            post = markNotify();
        }
        if (post)
            postNotify();
    };
    PlatformMediaStream* platformStream = nullptr;
    {
        CriticalSectionGuard guard(m_monitor);
        platformStream = m_platformStream.get();
    }
    // The load runs unlocked; `opening` keeps another open from starting a second worker.
    if (!platformStream || !platformStream->load()) {
        finish(&State::errorPending);
        return;
    }
    {
        CriticalSectionGuard guard(m_monitor);
        m_totalBytes = platformStream->size();
        m_monitor.opening = false;
    }
    uint32_t unanswered = 0;
    for (;;) {
        bool post = false;
        bool last = false;
        {
            CriticalSectionGuard guard(m_monitor);
            State& state = m_monitor;
            if (state.stopRequested) {
                state.stopRequested = false;
                state.closedPending = true;
                state.workerActive = false;
                post = markNotify();
                last = true;
            } else if (state.progressPending) {
                if (++unanswered > kSpinPasses) {
                    state.workerWaiting = true;
                    state.condition.wait(m_monitor, Gelmo::Condition::kForever);
                    state.workerWaiting = false;
                }
            } else {
                // An empty stream takes its one step at once: progress 0 of 0, then complete.
                state.progressPending = true;
                const uint64_t next = uint64_t(state.bytesLoaded) + kStepBytes;
                last = next >= m_totalBytes;
                state.bytesLoaded = last ? m_totalBytes : uint32_t(next);
                if (last) {
                    state.completePending = true;
                    state.workerActive = false;
                }
                post = markNotify();
                unanswered = 0;
            }
        }
        if (post)
            postNotify();
        if (last)
            return;
    }
}

void InputMediaStream::onNotify()
{
    if (m_failed || m_detached)
        return;
    InputMediaStreamObject* const object = owner();
    if (!object) {
        {
            CriticalSectionGuard guard(m_monitor);
            m_monitor.notifyPosted = false;
        }
        close();
        m_ownerHold = nullptr;
        return;
    }
    bool error = false;
    bool progress = false;
    bool complete = false;
    bool closing = false;
    uint32_t loaded = 0;
    uint32_t total = 0;
    {
        CriticalSectionGuard guard(m_monitor);
        State& state = m_monitor;
        state.notifyPosted = false;
        if (state.errorPending) {
            state.errorPending = false;
            state.completePending = false;
            state.progressPending = false;
            error = true;
        } else if (state.progressPending) {
            state.progressPending = false;
            progress = state.bytesLoaded != state.readPosition || state.completePending;
            loaded = state.bytesLoaded;
        }
        if (state.completePending) {
            state.completePending = false;
            m_closed = true;
            complete = true;
        }
        if (state.closedPending) {
            state.closedPending = false;
            m_closed = true;
            closing = true;
        }
        total = m_totalBytes;
    }
    if (error) {
        m_failed = true;
        m_ownerHold = nullptr;
    }
    PlayerAvmCore* const core = object->playerCore();
    auto type = [&](const char* name) { return core->internConstantString(name); };
    if (error)
        object->dispatchIOErrorEvent(type("ioError"), false, false, errors::kStreamError, nullptr);
    if (progress)
        object->dispatchProgressEvent(type("progress"), false, false, loaded, total);
    if (complete)
        object->dispatchSimpleEvent(type("complete"), false, false);
    if (closing)
        object->dispatchSimpleEvent(type("close"), false, false);
    {
        CriticalSectionGuard guard(m_monitor);
        if (m_monitor.workerWaiting)
            m_monitor.condition.broadcast(m_monitor);
        if (!error)
            updateOwnerHold();
    }
    // After the failure the stream stays with its object, closed and silent, until the
    // object goes.
    if (error)
        close();
}

void InputMediaStream::ownerGone()
{
    // The owner is being finalized: its weak reference is not read any more.
    m_detached = true;
    {
        CriticalSectionGuard guard(m_monitor);
        m_monitor.stopRequested = true;
        m_monitor.condition.broadcast(m_monitor);
    }
    m_closed = true;
    closed.store(true);
}

void InputMediaStream::detachFromOwner()
{
    if (InputMediaStreamObject* const object = owner(); object && object->m_stream == this)
        object->m_stream = nullptr;
    m_detached = true;
    {
        CriticalSectionGuard guard(m_monitor);
        m_monitor.stopRequested = true;
        m_monitor.condition.broadcast(m_monitor);
    }
    m_ownerHold = nullptr;
    m_closed = true;
}

} // namespace ovrik
