// The process heap for the length of one test: created from a configuration, destroyed
// at the end of the scope if the test has not destroyed it itself.
#pragma once

#include "memory/GCHeap.h"

#include <gtest/gtest.h>

class ScopedHeap {
public:
    explicit ScopedHeap(const Gelmo::GCHeap::Config& config = {})
    {
        // A test that failed half-way may have left its heap behind.
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create(config));
    }
    ~ScopedHeap()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
    }

    ScopedHeap(const ScopedHeap&) = delete;
    ScopedHeap& operator=(const ScopedHeap&) = delete;

    Gelmo::GCHeap& operator*() const { return *Gelmo::GCHeap::instance(); }
    Gelmo::GCHeap* operator->() const { return Gelmo::GCHeap::instance(); }

    // A configuration with `pages` as the initial size and the hard limit.
    static Gelmo::GCHeap::Config limitedTo(size_t pages)
    {
        Gelmo::GCHeap::Config config;
        config.initialSize = pages;
        config.hardLimit = pages;
        return config;
    }
};
