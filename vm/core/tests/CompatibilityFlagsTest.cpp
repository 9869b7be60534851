// The compatibility record content gets for its SWF version.
#include "testsupport/CoreTestSupport.h"

#include "vm/core/CompatibilityFlags.h"

namespace {

using ovrik::CompatibilityFlag;
using ovrik::CompatibilityFlags;

class CompatibilityFlagsTest : public coretest::HeapTest {};

TEST_F(CompatibilityFlagsTest, ContentOfSwf11AndLaterGetsTheCurrentBehaviours)
{
    struct Case {
        uint32_t swfVersion;
        int32_t level;
        bool current;
    };
    const Case cases[] = {
        {6, 0, false}, {9, 0, false}, {10, 1, false}, {11, 2, true}, {13, 2, true}, {40, 2, true},
    };
    for (const Case& c : cases) {
        const int32_t level = CompatibilityFlags::levelOfSwfVersion(c.swfVersion);
        EXPECT_EQ(level, c.level) << "SWF " << c.swfVersion;
        const CompatibilityFlags* flags = CompatibilityFlags::create(gc(), level);
        EXPECT_EQ(flags->isSet(CompatibilityFlag::NumericSort), c.current) << "SWF " << c.swfVersion;
        EXPECT_EQ(flags->isSet(CompatibilityFlag::MathMinMaxZero), c.current) << "SWF " << c.swfVersion;
        // The vector concat order is the value 8 of the first byte, which bugCompat answers.
        EXPECT_EQ((flags->byte(0) & 8) != 0, c.current) << "SWF " << c.swfVersion;
        EXPECT_EQ(flags->isSet(CompatibilityFlag::ConcatOrder), c.current) << "SWF " << c.swfVersion;
    }
}

} // namespace
