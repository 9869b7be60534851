// The media items' fixture: the file API's player (application content, a home and
// temporary folder of its own) with the message queue pumped by hand, a platform stream
// the test controls, streams bound to it, listeners that log events with their values,
// and errors named "<class> <id>".
#pragma once

#include "api/filesystem/tests/FileApiTest.h"

#include "device/media/InputMediaStream.h"
#include "device/media/MediaPromiseObject.h"

#include "testsupport/Eventually.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ovrik::test {

// Bytes the test gives; `load` waits while `held` is set and fails with `fails`.
class TestPlatformStream final : public PlatformMediaStream {
public:
    struct Control {
        std::atomic<bool> held{false};
        std::atomic<bool> fails{false};
        std::atomic<int> loads{0};
    };

    TestPlatformStream(std::vector<uint8_t> bytes, std::shared_ptr<Control> control)
        : m_bytes(std::move(bytes))
        , m_control(std::move(control))
    {
    }
    bool read(void* destination, uint32_t offset, uint32_t size) override
    {
        if (!m_loaded.load() || offset > m_bytes.size() || m_bytes.size() - offset < size)
            return false;
        if (size > 0)
            std::memcpy(destination, m_bytes.data() + offset, size);
        return true;
    }
    bool isLoaded() override { return m_loaded.load(); }
    uint32_t size() override { return m_loaded.load() ? uint32_t(m_bytes.size()) : 0; }
    bool load() override
    {
        ++m_control->loads;
        while (m_control->held.load())
            std::this_thread::yield();
        if (m_control->fails.load())
            return false;
        m_loaded.store(true);
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
    std::shared_ptr<Control> m_control;
    std::atomic<bool> m_loaded{false};
};

class MediaTest : public FileApiTest {
protected:
    MediaTest() { queue().setWake([](vello::NetworkASync&) {}); }
    ~MediaTest() override
    {
        // The player's shutdown lets the streams go and waits for their workers.
        queue().shutdownPlayer(&player);
        queue().reapClients(nullptr);
        kept.clear();
    }

    vello::ASyncManager& queue() { return player.messageManager(); }
    void pump() { queue().processMessages(1000); }

    template <class Object>
    Object* make(uint32_t cid)
    {
        auto* const cls = toplevel->getPlayerClass(cid);
        Object* made = nullptr;
        EXPECT_EQ(core.callInFrame(application,
                                   [&] { made = dynamic_cast<Object*>(cls->createInstance(cls->ivtable(), cls->prototypePtr())); }),
                  nullptr);
        kept.push_back(made);
        return made;
    }
    InputMediaStreamObject* scriptStream() { return make<InputMediaStreamObject>(pg::cid::InputMediaStream); }
    // A stream bound to a test platform stream of `size` bytes (byte i is i * 7).
    InputMediaStreamObject* boundStream(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i * 7);
        InputMediaStreamObject* const object = scriptStream();
        bindInputMediaStream(object, std::make_unique<TestPlatformStream>(std::move(bytes), control));
        return object;
    }

    // Listeners that log the events of `types` on `target`, with their values and, with
    // `withTarget`, whether the event's target is `target`.
    void listen(EventDispatcherObject* target, std::vector<const char*> types = {"ioError", "progress", "complete", "close"})
    {
        for (const char* type : types) {
            RecordingFunction* const listener = function(type);
            recordings.recordings[listener].action = [this, type, target](Atom event) {
                std::string line = describe(type, event);
                const Atom eventTarget = toplevel->getPublicProperty(event, str("target"));
                if (!isObject(eventTarget) || atomPtr<ScriptObject>(eventTarget) != target)
                    line += " (another target)";
                events.push_back(line);
            };
            EXPECT_TRUE(add(target, type, listener));
        }
    }
    std::string describe(const std::string& type, Atom event)
    {
        auto number = [&](const char* name) {
            return std::to_string(int64_t(core.toNumber(toplevel->getPublicProperty(event, str(name)))));
        };
        if (type == "progress")
            return type + " " + number("bytesLoaded") + "/" + number("bytesTotal");
        if (type == "ioError" || type == "error")
            return type + " " + number("errorID");
        return type;
    }
    // Delivers messages until the log ends with `last`.
    bool until(const std::string& last)
    {
        return testsupport::eventually([&] {
            pump();
            return !events.empty() && events.back() == last;
        });
    }

    // "ok", or the error `body` raised as "<class name> <id>".
    std::string call(const std::function<void()>& body)
    {
        ExceptionRecord* const thrown = core.callInFrame(application, body);
        if (!thrown)
            return "ok";
        return textOf(toplevel->getPublicProperty(thrown->atom(), str("name"))) + " " +
               std::to_string(errorIdOf(thrown));
    }

    std::shared_ptr<TestPlatformStream::Control> control = std::make_shared<TestPlatformStream::Control>();
    std::vector<std::string> events;
    std::vector<Gelmo::RCPtr<ScriptObject>> kept;
};

} // namespace ovrik::test
