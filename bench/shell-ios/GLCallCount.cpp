// A measuring aid, not part of any benchmark's timing: a library preloaded into a program
// that draws through OpenGL ES 2, which counts the GL calls a frame makes. The platform
// layer finds every GL function by `dlsym`; this library answers that look-up for the
// calls it counts with its own function, which counts and forwards. At each read-back (a
// headless present reads its frame back once) it writes to standard error what the frame
// made since the last one: draw calls, program switches (a program other than the current
// one made current), framebuffer binds, texture uploads and clears.
//
//     LD_PRELOAD=build/release/bench/shell-ios/libgl_call_count.so
//         build/release/bench/shell-ios/shell_gpu_play_screen_benchmark   (one line)
#include <GLES2/gl2.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

struct Counts {
    unsigned long draws = 0;
    unsigned long programCalls = 0;
    unsigned long programSwitches = 0;
    unsigned long framebufferBinds = 0;
    unsigned long uploads = 0;
    unsigned long clears = 0;
};

Counts g_counts;
GLuint g_program = 0;
unsigned long g_frame = 0;

using Dlsym = void* (*)(void*, const char*);

Dlsym realDlsym()
{
    static Dlsym real = reinterpret_cast<Dlsym>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34"));
    if (!real)
        real = reinterpret_cast<Dlsym>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5"));
    return real;
}

decltype(&glDrawArrays) g_drawArrays;
decltype(&glDrawElements) g_drawElements;
decltype(&glUseProgram) g_useProgram;
decltype(&glBindFramebuffer) g_bindFramebuffer;
decltype(&glTexImage2D) g_texImage2D;
decltype(&glTexSubImage2D) g_texSubImage2D;
decltype(&glClear) g_clear;
decltype(&glReadPixels) g_readPixels;

void GL_APIENTRY countDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    ++g_counts.draws;
    g_drawArrays(mode, first, count);
}

void GL_APIENTRY countDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    ++g_counts.draws;
    g_drawElements(mode, count, type, indices);
}

void GL_APIENTRY countUseProgram(GLuint program)
{
    ++g_counts.programCalls;
    if (program != g_program && program != 0)
        ++g_counts.programSwitches;
    if (program != 0)
        g_program = program;
    g_useProgram(program);
}

void GL_APIENTRY countBindFramebuffer(GLenum target, GLuint framebuffer)
{
    ++g_counts.framebufferBinds;
    g_bindFramebuffer(target, framebuffer);
}

void GL_APIENTRY countTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                                 GLint border, GLenum format, GLenum type, const void* pixels)
{
    ++g_counts.uploads;
    g_texImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}

void GL_APIENTRY countTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                    GLenum format, GLenum type, const void* pixels)
{
    ++g_counts.uploads;
    g_texSubImage2D(target, level, x, y, width, height, format, type, pixels);
}

void GL_APIENTRY countClear(GLbitfield mask)
{
    ++g_counts.clears;
    g_clear(mask);
}

void GL_APIENTRY countReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                 void* pixels)
{
    std::fprintf(stderr,
                 "gl frame %lu (%dx%d): draws %lu, programs made current %lu, program switches %lu, "
                 "framebuffer binds %lu, texture uploads %lu, clears %lu\n",
                 ++g_frame, int(width), int(height), g_counts.draws, g_counts.programCalls,
                 g_counts.programSwitches, g_counts.framebufferBinds, g_counts.uploads, g_counts.clears);
    g_counts = Counts{};
    g_readPixels(x, y, width, height, format, type, pixels);
}

template <typename Function>
void* wrap(Function& real, Function counting, void* found)
{
    real = reinterpret_cast<Function>(found);
    return found ? reinterpret_cast<void*>(counting) : nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void* dlsym(void* handle, const char* name)
{
    void* const found = realDlsym()(handle, name);
    if (std::strncmp(name, "gl", 2) != 0)
        return found;
    if (!std::strcmp(name, "glDrawArrays"))
        return wrap(g_drawArrays, &countDrawArrays, found);
    if (!std::strcmp(name, "glDrawElements"))
        return wrap(g_drawElements, &countDrawElements, found);
    if (!std::strcmp(name, "glUseProgram"))
        return wrap(g_useProgram, &countUseProgram, found);
    if (!std::strcmp(name, "glBindFramebuffer"))
        return wrap(g_bindFramebuffer, &countBindFramebuffer, found);
    if (!std::strcmp(name, "glTexImage2D"))
        return wrap(g_texImage2D, &countTexImage2D, found);
    if (!std::strcmp(name, "glTexSubImage2D"))
        return wrap(g_texSubImage2D, &countTexSubImage2D, found);
    if (!std::strcmp(name, "glClear"))
        return wrap(g_clear, &countClear, found);
    if (!std::strcmp(name, "glReadPixels"))
        return wrap(g_readPixels, &countReadPixels, found);
    return found;
}
