// The stream's native entry driven as scripts drive it: connection objects made by
// native 2100 (to null, or to a server whose every carrier attempt fails, so nothing
// leaves the machine), stream objects made by the constructor or bound to a recording
// stream, and the commands each stream queues read back with the AMF0 reader.
#pragma once

#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/StreamFileSource.h"

#include "media/stream/netstream/tests/StreamFixture.h"

#include "net/amf/ScriptVariableParser.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/core/CString.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vello::test {

// A file source that records what the stream asks of it.
class RecordingSource final : public StreamFileSource {
public:
    explicit RecordingSource(std::string url)
        : m_url(std::move(url))
    {
    }
    bool play() override
    {
        m_log.push_back("play " + m_url);
        return m_playAnswer;
    }
    void requestSeek(double timeMs) override { m_log.push_back("seek " + std::to_string(int64_t(timeMs))); }
    void clear() override { m_log.push_back("clear"); }
    void setFirstFrameFlags() override { m_log.push_back("first-frame"); }
    bool firstFrameFlag(int) const override { return false; }
    void clearFirstFrameFlag(int) override {}
    double bytesTotal() const override { return 1000; }
    double bytesLoaded() const override { return 250; }
    bool complete() const override { return false; }
    SecurityContext* securityContext() const override { return m_context; }
    void setSecurityContext(SecurityContext* context) override { m_context = context; }
    const std::string& url() const override { return m_url; }
    void serviceRead() override {}
    void serviceDeliver() override {}
    void serviceEvents() override {}
    void serviceDataOnly() override {}

    std::string m_url;
    std::vector<std::string> m_log;
    SecurityContext* m_context = nullptr;
    bool m_playAnswer = true;
};

class CommandFixture : public StreamFixture {
protected:
    enum : uint32_t { kConnect = 0, kConnectionConstructor = 200 };

    CommandFixture()
        : root(std::make_unique<Gelmo::GCRoot>(gc.get(), objects, sizeof objects))
    {
        player->version().setRootSwfVersion(10);
        installNetStreamCommands();
        installStreamFileSourceFactory(&makeSource);
        g_sources = &sources;
    }
    ~CommandFixture() override
    {
        for (auto& stream : streams) {
            if (stream->m_clientObject) {
                stream->m_clientObject->setNativeData(0);
                stream->m_clientObject->setType(0);
            }
        }
        streams.clear();
        installStreamFileSourceFactory(nullptr);
        g_sources = nullptr;
        root.reset();
    }

    static StreamFileSource* makeSource(NetStream&, const char* url)
    {
        auto* const source = new RecordingSource(url ? url : "");
        if (g_sources)
            g_sources->push_back(source);
        return source;
    }

    static ScriptAtom word(ScriptObject* object)
    {
        return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
    }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(*player, value, 10);
        return atom;
    }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*player, value);
        return atom;
    }
    static ScriptAtom boolean(bool value)
    {
        ScriptAtom atom;
        atom.setBoolean(value);
        return atom;
    }
    static ScriptAtom null()
    {
        ScriptAtom atom;
        atom.setNull();
        return atom;
    }
    ScriptObject* held(ScriptObject* object)
    {
        Gelmo::RCObject::incrementRefOf(object);
        objects[count++] = object;
        return object;
    }
    ScriptObject* newObject()
    {
        ScriptObject* const object = held(ScriptObject::create(*player, 8));
        object->setSecurityContext(contexts->forUrl(movieUrl, 10));
        return object;
    }
    void setMember(ScriptObject* object, const char* name, const ScriptAtom& value)
    {
        ScriptAtom key;
        player->scriptNames().makeName(key, name);
        object->setMember(key, value);
        key.release();
    }
    std::string textOf(const ScriptAtom& value)
    {
        const OwnedCString out(player->scriptConversions().toString(value));
        return out ? out.get() : "";
    }
    std::string member(ScriptObject* object, const char* name)
    {
        ScriptAtom value;
        if (!player->scriptLookup().getPropertyByName(object, name, value, 0, nullptr))
            return "(none)";
        std::string out = textOf(value);
        value.release();
        return out;
    }

    // A NetConnection object connected to `url` (undefined: a connection made to null).
    ScriptObject* connectionObject(const char* url = nullptr, bool answered = true)
    {
        ScriptObject* const object = newObject();
        ScriptAtom target;
        if (url)
            target = text(url);
        else
            target.setNull();
        std::vector<ScriptAtom> none{word(object)};
        NativeCallInfo make;
        make.m_player = player.get();
        make.m_argc = 1;
        make.m_argv = none.data();
        make.m_this = word(object);
        make.m_index = kConnectionConstructor;
        netConnectionNativeDispatch(&make);
        NativeCallInfo info;
        info.m_player = player.get();
        info.m_argc = 1;
        info.m_argv = &target;
        info.m_this = word(object);
        info.m_index = kConnect;
        netConnectionNativeDispatch(&info);
        ScriptNetConnection* const core = scriptConnectionOf(object);
        EXPECT_NE(core, nullptr);
        // As if the server had answered the connect: the streams' queues may send.
        if (core && url && answered)
            core->setPendingConnect(nullptr);
        return object;
    }

    // The native entry through the older engine's table, as a script's call reaches it.
    ScriptAtom call(const ScriptAtom& self, uint32_t index, std::vector<ScriptAtom> arguments)
    {
        NativeCallInfo info;
        info.m_player = player.get();
        info.m_argc = int32_t(arguments.size());
        info.m_argv = arguments.data();
        info.m_this = self;
        info.m_index = index;
        for (size_t position = 0; position < NativeDispatchTable::kEntryCount; ++position) {
            if (NativeDispatchTable::entry(position).id == 2101)
                NativeDispatchTable::dispatcher(position)(&info);
        }
        return info.m_result;
    }
    std::string answer(const ScriptAtom& self, uint32_t index, std::vector<ScriptAtom> arguments = {})
    {
        ScriptAtom value = call(self, index, std::move(arguments));
        if (value.isUndefined())
            return "undefined";
        std::string out = textOf(value);
        value.release();
        return out;
    }

    // A recording stream on the connection of `connectionObject`, bound to a new stream
    // object as the constructor binds its own.
    template <class Stream = RecordingStream>
    Stream& boundStream(ScriptObject* connection, bool newerEngine = false, int32_t streamId = 1)
    {
        ScriptNetConnection* const core = scriptConnectionOf(connection);
        auto stream = std::make_unique<Stream>(player.get(), core, 0);
        // The id a createStream reply would have given: its messages go out at once.
        stream->m_streamId = streamId;
        Stream& made = *stream;
        if (newerEngine)
            stream->m_script = this;
        ScriptObject* const object = newObject();
        object->setNativeData(reinterpret_cast<uintptr_t>(stream.get()));
        object->setType(16);
        stream->m_clientObject = object;
        {
            Gelmo::CriticalSectionGuard guard(core->streamLock());
            core->attachStream(stream.get());
        }
        streams.push_back(std::move(stream));
        return made;
    }

    // The stream's command call: "name", the responder, then the arguments.
    std::string command(RecordingStream& stream, const char* name, std::vector<ScriptAtom> arguments,
                        ScriptAtom responder = null())
    {
        std::vector<ScriptAtom> values{word(stream.m_clientObject), text(name), responder};
        values.insert(values.end(), arguments.begin(), arguments.end());
        return answer(ScriptAtom(), 202, std::move(values));
    }

    // The messages the stream queued on its command channel: the type, then the values
    // as text.
    std::vector<std::vector<std::string>> sent(RecordingStream& stream, int channel = 2)
    {
        std::vector<std::vector<std::string>> out;
        int32_t streamId = 0, timestamp = 0;
        while (media::QKMessage* const message = stream.m_channels[size_t(channel)]->nextOutgoing(&streamId, &timestamp)) {
            std::vector<std::string> values{std::to_string(message->type())};
            const uint8_t* payload = message->payload();
            int32_t size = int32_t(message->dataSize());
            if (message->type() == 17 || message->type() == 15) {
                values.push_back(size > 0 && payload[0] == 0 ? "(0)" : "(?)");
                ++payload;
                --size;
            }
            QKScriptVariableParser reader(payload, size, *player, false);
            while (reader.position() < reader.size() && !reader.error()) {
                ScriptVariable value;
                reader.readValue(value, false);
                if (reader.error())
                    break;
                const ScriptAtom plain = value.m_value.unboxed();
                values.push_back(plain.isNull() ? "null" : plain.tag() == ScriptAtom::kObject ? "{}" : textOf(plain));
            }
            reader.releaseReferences();
            media::releaseQKMessage(message);
            out.push_back(std::move(values));
        }
        return out;
    }

    // The movie whose objects the tests make.
    const char* movieUrl = "http://h.example/m.swf";
    std::unique_ptr<Gelmo::GCRoot> root;
    ScriptObject* objects[64] = {};
    size_t count = 0;
    std::vector<std::unique_ptr<RecordingStream>> streams;
    std::vector<RecordingSource*> sources;
    static inline std::vector<RecordingSource*>* g_sources = nullptr;
};

} // namespace vello::test
