// Calls of the older engine's dispatchers through the native table by (id, index), as
// the call path makes them: under the fixture's action context set to a SWF version,
// with older-engine values as this and arguments, optionally from a timeline of a movie
// of its own; and the values read back as texts.
#pragma once

#include "player/core/CString.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/tests/NativeCallFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vello::test {

class BuiltinCallFixture : public NativeCallFixture {
protected:
    ~BuiltinCallFixture() override
    {
        for (auto& movie : m_movies)
            movie.reset();
    }

    // The SWF version of the code in force, and of the fixture's action context.
    void setVersion(int version)
    {
        player().version().setCurrentSwfVersion(version);
        m_code->swfVersion = uint8_t(version);
    }

    // Runs (id, index) on `self` with `args` under SWF `version`; the result.
    ScriptAtom run(uint32_t id, uint32_t index, const ScriptAtom& self, std::vector<ScriptAtom> args, int version = 10,
                   bool construct = false, ScriptThread* timeline = nullptr)
    {
        setVersion(version);
        NativeCallInfo call;
        call.m_player = &player();
        call.m_thread = timeline;
        call.m_argc = int32_t(args.size());
        call.m_argv = args.data();
        call.m_construct = construct ? 1 : 0;
        call.m_this = self;
        call.m_index = index;
        const NativeDispatcher dispatcher = dispatcherOf(id);
        EXPECT_NE(dispatcher, nullptr);
        if (dispatcher)
            dispatcher(&call);
        return call.m_result;
    }

    // A movie of `version` whose timeline a call may come from.
    ScriptThread* movieTimeline(int version)
    {
        m_movies.emplace_back(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player()));
        m_movies.back()->swfVersion = version;
        return m_movies.back().get();
    }

    ScriptAtom text(const char* value, int version = 10)
    {
        ScriptAtom atom;
        atom.setCString(player(), value, version);
        return atom;
    }
    std::string text(const ScriptAtom& value)
    {
        char* const chars = player().scriptConversions().toString(value);
        std::string out = chars ? chars : "";
        freeCString(chars);
        return out;
    }
    ScriptObject* newArray(const std::vector<ScriptAtom>& elements)
    {
        ScriptObject* const array = player().newArray(0);
        for (const ScriptAtom& element : elements)
            array->push(element, 0);
        return array;
    }
    ScriptAtom array(const std::vector<ScriptAtom>& elements) { return word(newArray(elements)); }
    // An array as "[a,b,[c]]", nested arrays in brackets; any other value as its text.
    std::string listOf(const ScriptAtom& value)
    {
        const ScriptAtom actual = value.unboxed();
        ScriptObject* const object = actual.kind() == ScriptAtom::kObject ? actual.object() : nullptr;
        if (!object || object->type() != ScriptObject::kTypeArray)
            return text(actual);
        std::string out = "[";
        const uint32_t length = object->getLength();
        for (uint32_t i = 0; i < length; ++i) {
            ScriptAtom key;
            internIndexName(key, player(), int32_t(i));
            ScriptProperty* const record = object->findMember(key);
            out += (i ? "," : "") + listOf(record ? record->m_value : ScriptAtom());
        }
        return out + "]";
    }
    double numberOf(const ScriptAtom& value) { return player().scriptConversions().toNumber(value, true); }

private:
    std::vector<std::unique_ptr<ScriptPlayer>> m_movies;
};

} // namespace vello::test
