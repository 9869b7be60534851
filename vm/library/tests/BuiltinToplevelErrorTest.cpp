// Toplevel creation when the entry script fails: class creation is stood in for by one
// that throws, and the error reaches the caller with the frame chain restored.
#include "vm/library/tests/BuiltinToplevelFixture.h"
#include "vm/library/tests/ClassCreationStandIns.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/TryFrame.h"

namespace {

using namespace ovrik;
using test::BuiltinToplevelTest;

TEST_F(BuiltinToplevelTest, AnErrorOfTheEntryScriptRestoresTheFrameChainAndPropagates)
{
    test::classCreationThrows = makeIntAtom(7);
    TryFrame outer(&core);
    MethodFrame* before = core.currentMethodFrame();
    try {
        core.createToplevel(abcEnv);
        ADD_FAILURE() << "toplevel creation did not propagate the error";
    } catch (const ScriptException&) {
        ExceptionRecord* exception = outer.restoreForCatch();
        EXPECT_EQ(exception->atom(), makeIntAtom(7));
    }
    EXPECT_EQ(core.currentMethodFrame(), before);
    EXPECT_EQ(core.tryFrame(), nullptr);
}

} // namespace
