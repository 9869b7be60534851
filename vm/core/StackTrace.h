// A snapshot of a core's call stack: what an error shows of where it was made or thrown.
//
// One element per call-stack entry, innermost first. An entry that carries an identifier
// is recorded by it; any other by its method (null for a native region), its label, its
// source file and its line. Entries exist only while a debugger or a sampler records
// calls, so without one every trace is empty.
#pragma once

#include "memory/RCObject.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class MethodInfo;
class String;

class StackTrace : public Gelmo::RCObject {
public:
    struct Element {
        MethodInfo* method = nullptr;
        // When not zero, the entry is shown by it in place of its method or label.
        uint64_t identifier = 0;
        String* label = nullptr;
        String* fileName = nullptr;
        int32_t line = 0;

        // Whether the element names a method to print (neither a native region nor an
        // entry shown by its identifier).
        bool hasMethod() const { return method && identifier == 0; }
    };

    // A trace of `depth` empty elements.
    static StackTrace* create(Gelmo::GC* gc, int32_t depth);
    ~StackTrace() override;

    int32_t depth() const { return m_depth; }
    const Element& element(int32_t index) const;
    Element& element(int32_t index);

    // The most frames `format` writes.
    static constexpr int32_t kMaxFormattedFrames = 64;

    // The trace as text, made once and then kept: one line per element that names a
    // method, innermost first and at most kMaxFormattedFrames elements read, each
    // "\tat " + the method's printed name + "[" + file + ":" + line + "]" (the bracket
    // only when a file is known). Lines are joined by "\n", written before every
    // element but the first, so a skipped first element leaves a leading "\n". In file
    // names ";" joins folder, package and file: it prints as "/" ("\" when the name
    // holds a backslash), and one following a separator is dropped.
    String* format(AvmCore* core);

    // The formatted text, once something has formatted the trace; null before.
    String* cachedText() const { return m_cachedText; }
    void setCachedText(String* text);

private:
    explicit StackTrace(int32_t depth)
        : m_depth(depth)
    {
    }

    Element* elements() { return reinterpret_cast<Element*>(this + 1); }
    const Element* elements() const { return reinterpret_cast<const Element*>(this + 1); }

    int32_t m_depth;
    String* m_cachedText = nullptr;
    // The elements follow.
};

} // namespace ovrik
