// What the player keeps of its stage and display: the quality and the automatic
// quality's frame counts, the full-screen source rectangle, the layout flags, the
// redraw-region switch over the player's display lists, the render mode the next display
// context is made for, and the display's touch and gesture capabilities.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vello {

class DisplayListManager;

struct StageState {
    static constexpr render::SRECT kEmptyStageRect{render::kRectEmpty, render::kRectEmpty, render::kRectEmpty,
                                                   render::kRectEmpty};
    // The display capabilities (touch events, gestures) and the list of gestures.
    static constexpr uint32_t kTouchCapability = 1;
    static constexpr uint32_t kGestureCapability = 2;

    bool redrawRegionsShown() const { return m_showRedrawRegions; }
    // Turning the regions off has each of the player's display lists (null: none) redraw
    // its whole stage, so that the marks are drawn over (DisplayHost.cpp).
    void setRedrawRegionsShown(bool show, DisplayListManager* lists);
    // The colour each display list outlines its redraw regions in.
    static void setAllDisplayListsFlag(uint32_t value, DisplayListManager* lists);
    // The render mode the next display context is made for. A change of mode takes
    // effect through the main view: its display context is dropped, so that the next
    // display makes one for the mode.
    int32_t renderMode() const { return m_renderMode; }
    uint32_t displayCapabilities() const { return m_displayCapabilities; }
    void setDisplayCapabilities(uint32_t word) { m_displayCapabilities = word; }

    // Display quality 0-2 and the best-quality flag that names 2 "BEST".
    int32_t m_quality = 1;
    bool m_bestQuality = false;
    // The automatic quality and the frames it counts as late or early.
    int32_t m_qualitySamples = 1000;
    bool m_autoQuality = false;
    int32_t m_lateness[5] = {};
    int32_t m_latenessIndex = 0;
    int32_t m_slowFrames = 0;
    int32_t m_fastFrames = 0;
    int32_t m_countedFrames = 0;
    // Stage pixels; empty while unset.
    render::SRECT m_fullScreenSourceRect = kEmptyStageRect;
    bool m_suppressResize = false;
    bool m_layoutDirty = false;
    bool m_showRedrawRegions = false;
    // Whether scripts may switch the redraw regions on and off.
    bool m_redrawRegionsAvailable = true;
    // Whether scripts may ask for full screen: a stand-alone player allows it.
    bool m_fullScreenAllowed = true;
    int32_t m_renderMode = 0;
    uint32_t m_displayCapabilities = 3;
    std::unique_ptr<std::vector<std::string>> m_supportedGestures;
};

} // namespace vello
