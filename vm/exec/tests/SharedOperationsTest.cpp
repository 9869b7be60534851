// The default operations every native class inherits from the script object unless it
// overrides them.
#include "InvokeTestSupport.h"

#include "vm/core/ScriptObject.h"

#include <string>

namespace invoketest {
namespace {

class SharedOperationsTest : public InvokeTest {};

TEST_F(SharedOperationsTest, ObjectsThatOverrideNothingAnswerTheDefaults)
{
    struct Case {
        std::string what;
        ScriptObject* object;
    };
    const Case cases[] = {
        {"a plain Object", newObject()},
        {"a sealed Thing", newThing("Thing")},
        {"a SubThing", newThing("SubThing")},
    };
    for (const Case& c : cases) {
        const Atom atom = c.object->toAtom();
        EXPECT_EQ(ovrik::atomKind(atom), ovrik::kObjectType) << c.what;
        EXPECT_EQ(ovrik::atomPtr<ScriptObject>(atom), c.object) << c.what;
        EXPECT_FALSE(c.object->isMethodClosure()) << c.what;
        EXPECT_EQ(c.object->getFunctionCodeContext(), nullptr) << c.what;
        EXPECT_EQ(c.object->getGlobalMemoryProvider(), nullptr) << c.what;
        EXPECT_EQ(c.object->getCallMethodEnv(), nullptr) << c.what;
    }
}

} // namespace
} // namespace invoketest
