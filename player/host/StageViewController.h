// The controller whose view is the stage view. It pans the stage with a short animation
// so that a rectangle (an edited text field) shows inside a visible rectangle (above the
// keyboard); a request that comes while a pan animates waits as the one pending target
// and runs when that pan ends.
#pragma once

#include "platform/Geometry.h"
#include "platform/ViewController.h"

namespace vello {

class StageView;

class CTStageViewController final : public platform::ViewController {
public:
    static constexpr double kPanSeconds = 0.25;

    // With `gpu` its stage view draws through a GL layer.
    explicit CTStageViewController(bool gpu = false)
        : m_gpu(gpu)
    {
    }

    // A stage view over the main screen's application frame.
    void loadView() override;
    StageView& stageView();

    // Both rectangles in the stage view's coordinates.
    void scrollRectIntoView(const platform::Rect& rect, const platform::Rect& viewRect);

    const platform::AffineTransform& pendingTransform() const { return m_pendingTransform; }
    void setPendingTransform(const platform::AffineTransform& transform) { m_pendingTransform = transform; }
    bool isTextFieldTransforming() const { return m_textFieldIsTransforming; }
    // Set while a stage web view has moved the stage: pans are ignored meanwhile.
    bool stageWebViewScrolled() const { return m_stageWebViewScrolled; }
    void setStageWebViewScrolled(bool scrolled) { m_stageWebViewScrolled = scrolled; }

private:
    void animateTransform(const platform::AffineTransform& target);
    void textFieldTransformationDidStop();

    bool m_textFieldIsTransforming = false;
    platform::AffineTransform m_pendingTransform;
    bool m_gpu = false;
    bool m_stageWebViewScrolled = false;
};

} // namespace vello
