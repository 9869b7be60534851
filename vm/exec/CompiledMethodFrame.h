// The method frame a compiled method body links for as long as it runs.
//
// A body opens one first thing: the frame {previous head, environment} becomes the
// head of the core's method-frame chain, and leaving the body by any way puts the
// previous head back. A throw that a try frame catches also restores the head that try
// frame saved, which lies further out; unlinking here first keeps the chain whole while
// the exception unwinds through the body.
#pragma once

#include "vm/core/AvmCore.h"
#include "vm/core/MethodFrame.h"
#include "vm/exec/MethodEnv.h"

namespace ovrik {

class CompiledMethodFrame {
public:
    explicit CompiledMethodFrame(MethodEnv* env)
        : m_core(env->core())
    {
        m_frame.enter(m_core, env);
    }
    ~CompiledMethodFrame()
    {
        if (m_core->currentMethodFrame() == &m_frame)
            m_frame.exit(m_core);
    }

    CompiledMethodFrame(const CompiledMethodFrame&) = delete;
    CompiledMethodFrame& operator=(const CompiledMethodFrame&) = delete;

private:
    AvmCore* m_core;
    MethodFrame m_frame;
};

} // namespace ovrik
