// Toplevel creation when the entry script fails: the toplevel's resolver of built-in
// classes throws the first time the running entry script asks it for a class, and the
// error reaches the caller with the frame chain restored.
#include "vm/library/tests/BuiltinToplevelFixture.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/ExecToplevel.h"
#include "vm/exec/MethodEnv.h"

namespace {

using namespace ovrik;

// A toplevel whose resolver throws 7 and remembers the method whose code asked.
class ThrowingToplevel final : public ExecToplevel {
public:
    using ExecToplevel::ExecToplevel;

    ClassClosure* createBuiltinClass(BuiltinClassId) override
    {
        if (MethodFrame* frame = core()->currentMethodFrame(); frame && frame->env())
            askingMethod = frame->env()->method();
        core()->throwAtom(makeIntAtom(7));
    }

    MethodInfo* askingMethod = nullptr;
};

class ThrowingToplevelCore final : public ExecCore {
public:
    using ExecCore::ExecCore;

    ExecToplevel* newToplevel() override
    {
        toplevel = new (gc()) ThrowingToplevel(this);
        return toplevel;
    }

    ThrowingToplevel* toplevel = nullptr;
};

using BuiltinToplevelErrorTest = test::BuiltinToplevelTestOver<ThrowingToplevelCore>;

TEST_F(BuiltinToplevelErrorTest, AnErrorOfTheEntryScriptRestoresTheFrameChainAndPropagates)
{
    TryFrame outer(&core);
    MethodFrame* before = core.currentMethodFrame();
    try {
        core.createToplevel(abcEnv);
        ADD_FAILURE() << "toplevel creation did not propagate the error";
    } catch (const ScriptException&) {
        ExceptionRecord* exception = outer.restoreForCatch();
        EXPECT_EQ(exception->atom(), makeIntAtom(7));
    }
    ASSERT_NE(core.toplevel, nullptr);
    EXPECT_EQ(core.toplevel->askingMethod, pool->scriptTraitsAt(pool->scriptCount() - 1)->init())
        << "the entry script was running when it failed";
    EXPECT_EQ(core.currentMethodFrame(), before);
    EXPECT_EQ(core.tryFrame(), nullptr);
}

} // namespace
