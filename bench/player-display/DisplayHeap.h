// A fresh heap and collector, entered for the life of one benchmark.
#pragma once

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <memory>
#include <optional>

namespace benchsupport {

struct DisplayHeap {
    DisplayHeap()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter.emplace(gc.get());
    }
    ~DisplayHeap()
    {
        enter.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::optional<Gelmo::GCAutoEnter> enter;
};

} // namespace benchsupport
