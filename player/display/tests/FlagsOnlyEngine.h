// A text engine that only carries its flag word, its bounds and its focus highlight, and
// counts its drawings: what the display list reads of an edit-text node without the text
// engine behind it.
#pragma once

#include "player/display/EditTextEngine.h"

namespace vello::test {

class FlagsOnlyEngine final : public EditTextEngine {
public:
    // The record's read-only flag.
    static constexpr uint32_t kReadOnly = 0x8;

    void applyStyleSheet() override {}
    void refresh() override {}
    void updateDeviceMatrix() override {}
    render::SRECT applyAutoSize() override { return m_bounds; }
    void boundsChanged() override {}
    void draw(const TextDrawPass*, const uint8_t*, const render::SRECT*, const render::SRECT*) override { ++draws; }
    void updateNativeEditorRect() override {}
    bool isLinkAtPoint(int32_t, int32_t) override { return false; }
    // The lists a test hands it are its scene's.
    void releaseCachedSurfaces() override {}
    char* plainText(const char*) override { return nullptr; }
    void nodeModified(uint32_t, uint8_t* changed) override
    {
        if (changed)
            *changed = 0;
    }
    void setFocus(bool focused) override { highlighted = focused; }
    bool isLockedForEdit() const override { return (m_editFlags & kReadOnly) != 0; }
    void selectAll() override {}
    void restoreSavedSelection() override {}

    bool highlighted = false;
    // How many times the field was asked to draw.
    int draws = 0;
};

} // namespace vello::test
