#include "vm/core/MethodFrame.h"

#include "vm/core/CodeContext.h"

#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/exec/MethodEnv.h"

namespace ovrik {

namespace {

// Whether a method frame's code is one of the built-in libraries' own (a block read
// with native tables), which decides neither compatibility nor API version.
bool isLibraryCode(const MethodEnv* env)
{
    return env->method()->pool()->isNative();
}

} // namespace

CodeContext* MethodFrame::currentCodeContext(const MethodFrame* innermost)
{
    for (const MethodFrame* frame = innermost; frame; frame = frame->previous()) {
        if (CodeContext* codeContext = frame->taggedCodeContext())
            return codeContext;
        if (const MethodEnv* env = frame->env()) {
            if (CodeContext* codeContext = env->codeContext())
                return codeContext;
        }
    }
    return nullptr;
}

CompatibilityFlags* MethodFrame::currentCompatibilityFlags(const MethodFrame* innermost)
{
    for (const MethodFrame* frame = innermost; frame; frame = frame->previous()) {
        const CodeContext* codeContext = frame->taggedCodeContext();
        if (!codeContext) {
            const MethodEnv* env = frame->env();
            // Frames that name nothing do not decide either.
            if (!env || isLibraryCode(env))
                continue;
            codeContext = env->codeContext();
        }
        return codeContext ? codeContext->compatibilityFlags() : nullptr;
    }
    return nullptr;
}

std::optional<uint32_t> MethodFrame::callingApiMask(const MethodFrame* innermost)
{
    for (const MethodFrame* frame = innermost; frame; frame = frame->previous()) {
        const MethodEnv* env = frame->env();
        if (env && !isLibraryCode(env))
            return env->method()->pool()->apiMask();
    }
    return std::nullopt;
}

} // namespace ovrik
