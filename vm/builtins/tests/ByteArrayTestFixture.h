// A toplevel made over the built-in block with the real ByteArray class, whose errors
// are thrown as StreamError (the class's name, the number and the first argument), and
// the helpers the byte-array tests share: arrays from bytes, their bytes as hex text,
// the outcome of an action, and code of a chosen compatibility level.
#pragma once

#include "testsupport/CoreTestSupport.h"

#include "vm/builtins/ByteArray.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/String.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/ExecToplevel.h"
#include "vm/library/BuiltinStartup.h"

#include "memory/GCRoot.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace ovrik::test {

struct StreamError {
    std::string kind;
    int32_t id = 0;
    std::string arg;
};

class StreamErrorToplevel final : public ExecToplevel {
public:
    using ExecToplevel::ExecToplevel;

protected:
    void raise(BuiltinClassId id, int32_t errorId, String* a1, String*, String*) override
    {
        const char* kind = id == BuiltinClassId::TypeError       ? "TypeError"
                           : id == BuiltinClassId::RangeError    ? "RangeError"
                           : id == BuiltinClassId::ArgumentError ? "ArgumentError"
                           : id == BuiltinClassId::EOFError      ? "EOFError"
                           : id == BuiltinClassId::IOError       ? "IOError"
                           : id == BuiltinClassId::MemoryError   ? "MemoryError"
                                                                 : "other error";
        throw StreamError{kind, errorId, a1 ? coretest::text(a1) : std::string()};
    }
};

class StreamErrorCore final : public ExecCore {
public:
    using ExecCore::ExecCore;

protected:
    ExecToplevel* newToplevel() override { return new (gc()) StreamErrorToplevel(this); }
};

class ByteArrayTest : public coretest::HeapTest {
protected:
    ByteArrayTest()
    {
        toplevel = startBuiltinLibrary(core).toplevel;
        byteArrayClass = static_cast<ByteArrayClass*>(toplevel->byteArrayClass());
    }

    // A new ByteArray object holding `bytes`, its position at 0.
    ByteArrayObject* object(std::initializer_list<uint8_t> bytes = {})
    {
        ByteArrayObject* o = byteArrayClass->constructByteArray();
        ByteArray& a = o->byteArray();
        const std::vector<uint8_t> data(bytes);
        a.write(data.data(), uint32_t(data.size()));
        a.setPosition(0);
        return o;
    }
    ByteArray& array(std::initializer_list<uint8_t> bytes = {}) { return object(bytes)->byteArray(); }

    // The bytes below the length, as two hex digits each, separated by spaces.
    static std::string hex(const ByteArray& a) { return hex(a.buffer(), a.length()); }
    static std::string hex(const uint8_t* bytes, uint32_t count)
    {
        std::string out;
        char digits[4];
        for (uint32_t i = 0; i < count; ++i) {
            std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
            out += digits;
        }
        return out;
    }

    Atom str(const char* text) { return stringAtom(core.internStringLatin1(text)); }
    String* string(const char* text) { return core.internStringLatin1(text); }
    String* utf8(const char* text) { return core.newStringUTF8(text); }
    std::string text(const String* s) { return s ? coretest::text(s) : std::string("<null>"); }
    std::string text(Atom value) { return coretest::text(core.atomToString(value)); }

    // "ok", "-> " and the result's text, or what the action raised: "Kind id" and the
    // argument when there is one.
    template <class Action>
    std::string outcome(Action action)
    {
        try {
            if constexpr (std::is_void_v<decltype(action())>) {
                action();
                return "ok";
            } else if constexpr (std::is_same_v<decltype(action()), String*>) {
                return "-> " + text(action());
            } else {
                return "-> " + std::to_string(action());
            }
        } catch (const StreamError& e) {
            return e.kind + " " + std::to_string(e.id) + (e.arg.empty() ? "" : " " + e.arg);
        }
    }

    // Runs `body` inside code of compatibility level `level`.
    template <class Body>
    void atLevel(int32_t level, Body body)
    {
        coretest::atCompatibilityLevel(core, level, body);
    }

    StreamErrorCore core{gc()};
    Toplevel* toplevel = nullptr;
    ByteArrayClass* byteArrayClass = nullptr;
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

} // namespace ovrik::test
