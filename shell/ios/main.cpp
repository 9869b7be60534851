// The program's entry point. On the target it hands control to the application
// framework; here it brings up what the runtime has so far and says what it cannot do.
#include "vm/core/ExceptionRecord.h"
#include "vm/exec/ExecCore.h"
#include "vm/library/BuiltinStartup.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/HeapEntryRecord.h"

#include <cstdio>

namespace {

// The virtual machine's start-up: a core reads the built-in block and a toplevel runs
// its entry script, which creates the core classes. Answers whether it got that far.
bool startVirtualMachine()
{
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    bool started = false;
    const bool completed = Gelmo::runEntered(
        [&] {
            Gelmo::GCAutoEnter enter(&gc);
            ovrik::ExecCore core(&gc);
            try {
                started = ovrik::startBuiltinLibrary(core).toplevel != nullptr;
            } catch (const ovrik::ScriptException&) {
                std::fprintf(stderr, "The built-in library's entry script raised an error.\n");
            }
        },
        &gc);
    if (!completed)
        std::fprintf(stderr, "The virtual machine ran out of memory while starting.\n");
    return completed && started;
}

} // namespace

int main(int, char**)
{
    std::printf("Tarmo runtime\n");
    if (!Gelmo::GCHeap::create({})) {
        std::fprintf(stderr, "The page heap could not be reserved.\n");
        return 1;
    }
    const bool started = startVirtualMachine();
    Gelmo::GCHeap::destroy();
    if (!started)
        return 1;
    std::printf("The virtual machine started: the built-in library's entry script ran.\n");
    std::printf("The player is not built yet: there is no movie to play in this build.\n");
    return 0;
}
