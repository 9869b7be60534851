// The built-in block and the `bindops` block read into a core with an execution
// manager and a running program's toplevel.
#pragma once

#include "testsupport/ClassesTestSupport.h"

#include "vm/abc/tests/bindops_ids.h"

namespace ovrik::test {

namespace bindops_ids = bindops_block;

inline TestBlock bindopsBlock()
{
    return {bindops_ids::abcData, bindops_ids::abcLength};
}

class BindopsTest : public ClassesTest {
protected:
    BindopsTest()
        : ClassesTest(bindopsBlock())
    {
    }
};

class BindopsClassesTest : public CoreClassesTest {
protected:
    BindopsClassesTest()
        : CoreClassesTest(bindopsBlock())
    {
    }
};

} // namespace ovrik::test
