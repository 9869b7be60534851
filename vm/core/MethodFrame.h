// An entry of the core's method-frame chain.
//
// Every compiled method body links a frame naming its environment at the head of the
// chain on entry and unlinks it on every normal exit; a try frame that catches puts the
// head back it saved. Native code that runs scripts on behalf of a movie links a frame
// naming the movie's code context instead, tagged with bit 0, and with bit 1 when the
// frame also carries a default XML namespace in its third word. The chain tells which
// code is running: whose code context and compatibility switches apply, and which
// default XML namespace.
//
// Environments, and the blocks their methods come from, live above the core: what the
// core needs to know of one or do with one, the execution side answers
// (`MethodEnvQueries`, installed in the core with the execution manager).
#pragma once

#include "vm/core/Atom.h"

#include "platform/Assert.h"

#include <cstdint>
#include <optional>

namespace ovrik {

class AvmCore;
class CodeContext;
class CompatibilityFlags;
class MethodEnv;
class MethodInfo;
class Namespace;
class OutputStream;

// What the chain asks of a method frame's environment.
class MethodEnvQueries {
public:
    // The code context of the environment's pool in its domain; null for none.
    virtual CodeContext* codeContext(const MethodEnv* env) const = 0;
    // Whether the method is one of the built-in libraries' own (its block was read with
    // native tables): such code decides neither compatibility nor API version.
    virtual bool isLibraryCode(const MethodEnv* env) const = 0;
    // The API versions of the method's pool.
    virtual uint32_t apiMask(const MethodEnv* env) const = 0;
    // Runs the environment's method on `argv[0]` with the `argc` arguments after it
    // (a class's instance initialiser, from `ClassClosure::construct`).
    virtual Atom invoke(MethodEnv* env, int32_t argc, Atom* argv) const = 0;
    // Writes the method's name as error messages print it.
    virtual void formatMethodName(MethodInfo* method, OutputStream& out) const = 0;

protected:
    ~MethodEnvQueries() = default;
};

class MethodFrame {
public:
    static constexpr uintptr_t kCodeContextTag = 1;
    static constexpr uintptr_t kDefaultXmlNamespaceTag = 2;
    static constexpr uintptr_t kTagMask = 3;

    void enter(AvmCore* core, MethodEnv* env) { link(core, reinterpret_cast<uintptr_t>(env)); }
    void enter(AvmCore* core, CodeContext* codeContext)
    {
        link(core, reinterpret_cast<uintptr_t>(codeContext) | kCodeContextTag);
    }
    void enter(AvmCore* core, CodeContext* codeContext, Namespace* defaultXmlNamespace)
    {
        m_defaultXmlNamespace = defaultXmlNamespace;
        link(core, reinterpret_cast<uintptr_t>(codeContext) | kCodeContextTag | kDefaultXmlNamespaceTag);
    }
    // Makes the frame's predecessor the head again; the frame must be the head.
    void exit(AvmCore* core);

    MethodFrame* previous() const { return m_previous; }
    // The environment of a compiled method's frame; null for the other kinds.
    MethodEnv* env() const
    {
        return (m_word & kCodeContextTag) ? nullptr : reinterpret_cast<MethodEnv*>(m_word & ~kTagMask);
    }
    // The code context a frame names itself; null for method frames. A tagged word of 3
    // or less names none.
    CodeContext* taggedCodeContext() const
    {
        return (m_word & kCodeContextTag) && m_word > kTagMask
                   ? reinterpret_cast<CodeContext*>(m_word & ~kTagMask)
                   : nullptr;
    }
    bool hasDefaultXmlNamespace() const { return (m_word & kDefaultXmlNamespaceTag) != 0; }
    Namespace* defaultXmlNamespace() const { return hasDefaultXmlNamespace() ? m_defaultXmlNamespace : nullptr; }

    // --- What the chain from `innermost` outward says ---
    // `queries` answers for the method frames' environments; it may be null only while
    // the chain holds none.

    // The code context of the innermost frame that has one, or null.
    static CodeContext* currentCodeContext(const MethodFrame* innermost, const MethodEnvQueries* queries);
    // The compatibility switches of the innermost code that is not from a block with
    // native tables: a frame naming a code context, or a method frame; null when none
    // runs or its context has none.
    static CompatibilityFlags* currentCompatibilityFlags(const MethodFrame* innermost,
                                                         const MethodEnvQueries* queries);
    // The API versions of the innermost method whose block has no native tables.
    static std::optional<uint32_t> callingApiMask(const MethodFrame* innermost, const MethodEnvQueries* queries);

private:
    void link(AvmCore* core, uintptr_t word);

    MethodFrame* m_previous = nullptr;
    uintptr_t m_word = 0;
    Namespace* m_defaultXmlNamespace = nullptr;
};

} // namespace ovrik
