// The record that makes a running method or a native region visible on a core's call
// stack.
//
// Entries live on the C stack of their owners and link into the core, innermost first;
// stack traces and samples are read from that chain. A labelled entry names a native
// region ("[io]", "[render]") by a name record the sampler made; since such names exist
// only while a sampler records, a null label leaves the entry unlinked: it does not
// touch the core, has depth 0, and its pop does nothing. Method entries name the
// environment being executed and are linked unconditionally; the execution side and
// the debugger hooks push them.
//
// Entries pop in reverse order of their pushes: the destructor pops, so an exception
// unwinding through the owner pops it too. An entry that a catch or a heap abort has
// already cut off the chain pops nothing.
#pragma once

#include <cstdint>

namespace ovrik {

class AvmCore;
class MethodEnv;
class MethodInfo;
class String;

class CallStackEntry {
public:
    // A labelled native region; linked only when `label` is not null.
    CallStackEntry(AvmCore* core, String* label);
    // A method entry for `env`, which runs `method`.
    CallStackEntry(AvmCore* core, MethodEnv* env, MethodInfo* method);
    ~CallStackEntry();

    CallStackEntry(const CallStackEntry&) = delete;
    CallStackEntry& operator=(const CallStackEntry&) = delete;

    // Null while the entry is not linked.
    AvmCore* core() const { return m_core; }
    bool isLinked() const { return m_core != nullptr; }

    // When not zero, shown by traces and samples in place of the method or label.
    uint64_t identifier() const { return m_identifier; }
    void setIdentifier(uint64_t identifier) { m_identifier = identifier; }

    MethodEnv* env() const { return m_env; }
    MethodInfo* method() const { return m_method; }
    String* label() const { return m_label; }
    CallStackEntry* outer() const { return m_outer; }

    // Kept by the debugger hooks while the method runs: the current code position, the
    // source file and the current line.
    const uint8_t* codePosition() const { return m_codePosition; }
    void setCodePosition(const uint8_t* position) { m_codePosition = position; }
    String* fileName() const { return m_fileName; }
    void setFileName(String* fileName) { m_fileName = fileName; }
    int32_t line() const { return m_line; }
    void setLine(int32_t line) { m_line = line; }

    // 1 for the outermost linked entry, one more per level inside it; 0 while unlinked.
    // The debugger's exit hook marks a popped method entry with -1.
    int32_t depth() const { return m_depth; }
    void setDepth(int32_t depth) { m_depth = depth; }

private:
    void link(AvmCore* core);

    uint64_t m_identifier = 0;
    AvmCore* m_core = nullptr;
    MethodEnv* m_env = nullptr;
    MethodInfo* m_method = nullptr;
    CallStackEntry* m_outer = nullptr;
    String* m_label = nullptr;
    const uint8_t* m_codePosition = nullptr;
    String* m_fileName = nullptr;
    int32_t m_line = 0;
    int32_t m_depth = 0;
};

} // namespace ovrik
