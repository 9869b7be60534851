// Invariant checks and fatal internal errors.
//
// TARMO_ASSERT stays on in debug and sanitizer builds and in the default test build;
// release builds compile it away. Compiled away, it still names its operands in an
// unevaluated `sizeof`, so they are never run but a variable kept only for an assertion
// stays used and the operands keep compiling. TARMO_FATAL always aborts: it is for
// impossibilities that must never be survived, and names the broken invariant.
#pragma once

namespace platform {
[[noreturn]] void assertionFailed(const char* expr, const char* file, int line);
[[noreturn]] void fatalError(const char* message, const char* file, int line);
}

#if defined(TARMO_ENABLE_ASSERTS)
#define TARMO_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : ::platform::assertionFailed(#expr, __FILE__, __LINE__))
#else
#define TARMO_ASSERT(expr) static_cast<void>(sizeof(static_cast<bool>(expr)))
#endif

#define TARMO_FATAL(message) ::platform::fatalError((message), __FILE__, __LINE__)
