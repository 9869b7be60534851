// The global text functions over arbitrary bytes: the first byte chooses the SWF version
// of the code (5, 6 or 9) and the code-page flag, the second the radix of the second
// parseInt; the rest is the text, given once as a string of that version and once as a
// string of SWF 5 code, whose bytes the working text keeps as they are. Each function is
// called through the native table by (id, index) and must answer a string or a number.
#include "avm1/builtins/GlobalTextFunctions.h"

#include "player/display/ActionContext.h"
#include "player/host/CorePlayer.h"
#include "player/movie/IntakeStandIns.h"
#include "player/objects/ScriptAtom.h"
#include "player/script2/NativeTable.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace vello;

constexpr uint32_t kGlobalText = 100;
constexpr int kVersions[] = {5, 6, 9};

NativeDispatcher globalTextDispatcher()
{
    for (size_t i = 0; i < NativeDispatchTable::kEntryCount; ++i) {
        if (NativeDispatchTable::entry(i).id == kGlobalText)
            return NativeDispatchTable::dispatcher(i);
    }
    std::abort();
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void run(const uint8_t* data, size_t size)
{
    const uint8_t mode = data[0];
    const int version = kVersions[(mode & 0x7F) % 3];
    const bool codePage = (mode & 0x80) != 0;
    const int32_t radix = int32_t(data[1] % 40);
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    Gelmo::GCAutoEnter entered(&gc);
    {
        CorePlayer player(&gc);
        player.intakeHost()->useCodePage = codePage;
        auto* const code = new (&gc) ActionContext(player);
        code->swfVersion = uint8_t(version);
        player.pushActionContext(code);
        player.version().setCurrentSwfVersion(version);
        const NativeDispatcher dispatcher = globalTextDispatcher();

        for (const int madeBy : {version, 5}) {
            ScriptAtom args[2];
            args[0].setCString(player, bytes.c_str(), madeBy);
            args[1].setInt(radix, player);
            for (uint32_t index = 0; index < 4; ++index) {
                for (int32_t argc = 1; argc <= (index == 2 ? 2 : 1); ++argc) {
                    NativeCallInfo call;
                    call.m_player = &player;
                    call.m_argc = argc;
                    call.m_argv = args;
                    call.m_index = index;
                    dispatcher(&call);
                    const auto tag = call.m_result.tag();
                    if (index < 2)
                        check(tag == ScriptAtom::kString);
                    else
                        check(tag == ScriptAtom::kInteger || tag == ScriptAtom::kNumber);
                }
            }
        }
        player.version().setCurrentSwfVersion(0);
        player.popActionContext();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 2)
        return 0;
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    installGlobalTextFunctions();
    run(input, size);
    Gelmo::GCHeap::destroy();
    return 0;
}
