// A fresh process heap for the length of one test, for code that allocates from the
// plain allocator or a collector.
#pragma once

#include "memory/GCHeap.h"

#include <gtest/gtest.h>

namespace vello::test {

class ProcessHeapTest : public ::testing::Test {
protected:
    ProcessHeapTest()
    {
        // A test that failed half-way may have left its heap behind.
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
    }
    ~ProcessHeapTest() override { Gelmo::GCHeap::destroy(); }
};

} // namespace vello::test
