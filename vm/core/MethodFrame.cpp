#include "vm/core/MethodFrame.h"

#include "vm/core/CodeContext.h"

namespace ovrik {

namespace {

// A chain with a method frame needs someone to answer for its environment.
const MethodEnvQueries& answering(const MethodEnvQueries* queries)
{
    if (!queries)
        TARMO_FATAL("a method frame is linked in a core that has no MethodEnvQueries installed");
    return *queries;
}

} // namespace

CodeContext* MethodFrame::currentCodeContext(const MethodFrame* innermost, const MethodEnvQueries* queries)
{
    for (const MethodFrame* frame = innermost; frame; frame = frame->previous()) {
        if (CodeContext* codeContext = frame->taggedCodeContext())
            return codeContext;
        if (const MethodEnv* env = frame->env()) {
            if (CodeContext* codeContext = answering(queries).codeContext(env))
                return codeContext;
        }
    }
    return nullptr;
}

CompatibilityFlags* MethodFrame::currentCompatibilityFlags(const MethodFrame* innermost,
                                                           const MethodEnvQueries* queries)
{
    for (const MethodFrame* frame = innermost; frame; frame = frame->previous()) {
        const CodeContext* codeContext = frame->taggedCodeContext();
        if (!codeContext) {
            const MethodEnv* env = frame->env();
            // Frames that name nothing do not decide either.
            if (!env || answering(queries).isLibraryCode(env))
                continue;
            codeContext = answering(queries).codeContext(env);
        }
        return codeContext ? codeContext->compatibilityFlags() : nullptr;
    }
    return nullptr;
}

std::optional<uint32_t> MethodFrame::callingApiMask(const MethodFrame* innermost, const MethodEnvQueries* queries)
{
    for (const MethodFrame* frame = innermost; frame; frame = frame->previous()) {
        const MethodEnv* env = frame->env();
        if (env && !answering(queries).isLibraryCode(env))
            return answering(queries).apiMask(env);
    }
    return std::nullopt;
}

} // namespace ovrik
