// A text engine that counts what the display list asks of it, over the real engine.
#pragma once

#include "player/display/SObject.h"
#include "player/textfields/RichEdit.h"

#include "memory/GC.h"

#include <cstdint>

namespace vello::test {

class CountingTextEngine : public RichEdit {
public:
    using RichEdit::RichEdit;

    // A new engine for `node`, linked to it.
    static CountingTextEngine* linkedTo(SObject* node)
    {
        auto* engine = new (node->gc(), Gelmo::GCAllocFlags::ContainsPointers) CountingTextEngine(node);
        node->setTextEditor(engine);
        return engine;
    }

    void applyStyleSheet() override
    {
        ++styleSheetApplications;
        RichEdit::applyStyleSheet();
    }
    void refresh() override
    {
        ++refreshes;
        RichEdit::refresh();
    }
    void updateDeviceMatrix() override
    {
        ++deviceMatrixUpdates;
        RichEdit::updateDeviceMatrix();
    }
    void boundsChanged() override
    {
        ++boundsNotices;
        RichEdit::boundsChanged();
    }

    uint32_t styleSheetApplications = 0;
    uint32_t refreshes = 0;
    uint32_t deviceMatrixUpdates = 0;
    uint32_t boundsNotices = 0;
};

} // namespace vello::test
