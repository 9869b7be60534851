#include "player/host/StageViewController.h"

#include "player/host/StageView.h"

#include "platform/Screen.h"

#include <algorithm>

namespace vello {

void CTStageViewController::loadView()
{
    m_textFieldIsTransforming = false;
    m_stageWebViewScrolled = false;
    m_pendingTransform = platform::AffineTransform::identity();
    setView(platform::makeRef<StageView>(platform::Screen::main().applicationFrame(), m_gpu));
}

StageView& CTStageViewController::stageView() { return static_cast<StageView&>(view()); }

void CTStageViewController::scrollRectIntoView(const platform::Rect& rect, const platform::Rect& viewRect)
{
    if (m_stageWebViewScrolled)
        return;
    StageView& stage = stageView();
    double offset = 0;
    if (rect.minY() < viewRect.minY() || rect.maxY() > viewRect.maxY()) {
        // Centres the rectangle in the visible one, as far as the stage reaches.
        offset = (rect.minY() - viewRect.minY()) - (viewRect.size.height - rect.size.height) * 0.5;
        offset = std::max(0.0, std::min(offset, stage.bounds().size.height - viewRect.size.height));
    }
    const platform::AffineTransform current = stage.transform();
    m_pendingTransform = platform::AffineTransform::translation(0, -current.ty - offset).concat(current);
    if (!m_textFieldIsTransforming)
        animateTransform(m_pendingTransform);
}

void CTStageViewController::animateTransform(const platform::AffineTransform& target)
{
    StageView& stage = stageView();
    if (stage.transform() == target)
        return;
    m_textFieldIsTransforming = true;
    platform::View::animate(
        kPanSeconds, [&stage, &target] { stage.setTransform(target); },
        [self = platform::Ref<CTStageViewController>(this)](bool) { self->textFieldTransformationDidStop(); });
}

void CTStageViewController::textFieldTransformationDidStop()
{
    m_textFieldIsTransforming = false;
    animateTransform(m_pendingTransform);
}

} // namespace vello
