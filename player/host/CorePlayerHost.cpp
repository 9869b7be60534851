// The player's virtual operations with their own bodies and the frame pacer's start.
#include "player/host/CorePlayer.h"
#include "player/host/CoreGlobals.h"
#include "player/host/InertServices.h"

#include "player/core/CString.h"
#include "player/display/DisplayList.h"
#include "player/host/View.h"

namespace vello {

VirtualGlobals* CorePlayer::platformServices() const
{
    return m_globals ? m_globals->virtualGlobals : nullptr;
}

void CorePlayer::notifyLifecycle(int value, int kind)
{
    // The kinds are the heap's statuses: 3 aborted, 0 a release request.
    if (kind == int(Gelmo::MemoryStatus::Aborted) || kind == int(Gelmo::MemoryStatus::ReleaseRequest))
        memoryStatusChange(Gelmo::MemoryStatus(value), Gelmo::MemoryStatus(kind));
}

bool CorePlayer::setInputMode(uint8_t mode)
{
    if (mode != 0 && (mode & ~supportedTouchModes()) != 0)
        return false;
    m_pointer.m_inputMode = mode;
    return true;
}

void CorePlayer::postTrustRequest(const char* path, const char* text, bool flag)
{
    if (!m_doActions || !m_doActions->hasPendingActions()) {
        answerTrustRequest(path, text, flag);
        return;
    }
    freeCString(m_host.m_trustPath);
    freeCString(m_host.m_trustText);
    m_host.m_trustPath = duplicateCString(path);
    m_host.m_trustText = duplicateCString(text);
    m_host.m_trustFlag = flag;
    m_host.m_pendingTrustRequest = true;
}

namespace {

// The client of the stage's view, or null without a stage or a view.
coreplayer::ViewClient* stageViewClient(CorePlayer& player)
{
    DisplayList* const stage = player.mainDisplayList();
    return stage && stage->view ? &static_cast<coreplayer::View*>(stage->view)->client() : nullptr;
}

} // namespace

int CorePlayer::viewClientQueryA()
{
    coreplayer::ViewClient* const client = stageViewClient(*this);
    return client ? client->queryA() : 1;
}

int CorePlayer::viewClientQueryB()
{
    coreplayer::ViewClient* const client = stageViewClient(*this);
    return client ? client->queryB() : 0;
}

bool CorePlayer::hasVirtualKeyboard()
{
    coreplayer::ViewClient* const client = stageViewClient(*this);
    return client && client->hasSoftKeyboard();
}

bool CorePlayer::supportsCursor()
{
    coreplayer::ViewClient* const client = stageViewClient(*this);
    return client && client->showsCursor();
}

bool CorePlayer::startFramePacer(FramePacer::Body body)
{
    if (!m_pacing.m_pacerThread || !m_pacing.m_pacer || m_pacing.m_pacerThread->isRunning())
        return false;
    return startFramePacerThread(*m_pacing.m_pacerThread, m_pacing.m_pacer, body);
}

} // namespace vello
