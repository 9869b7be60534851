#include "shell/ios/tests/GameDriver.h"

#include "api/display/DisplayObject.h"
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/textfields/RichEdit.h"
#include "game/game_ids.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/BindingOperations.h"

#include "platform/HeadlessBackend.h"
#include "platform/InputScript.h"

#include <cstdio>

namespace gametest {

namespace {

constexpr double kTwipsPerPixel = 20;

std::string nameOf(const vello::SObject& node)
{
    if (node.name.isUndefined() || node.name.word() == 0)
        return {};
    char* text = const_cast<vello::ScriptAtom&>(node.name).toCString();
    std::string name = text ? text : "";
    vello::freeCString(text);
    return name;
}

vello::SObject* childNamed(const vello::SObject* parent, const std::string& name)
{
    for (vello::SObject* child = parent ? parent->firstChild.value() : nullptr; child;
         child = child->nextSibling.value()) {
        if (nameOf(*child) == name)
            return child;
    }
    return nullptr;
}

int frameOf(const vello::SObject* node)
{
    const vello::DisplayTimeline* timeline = node ? node->timeline.value() : nullptr;
    return timeline ? static_cast<const vello::ScriptThread*>(timeline)->curFrame + 1 : 0;
}

platform::Point stageCentre(vello::SObject& node)
{
    render::SRECT bounds;
    node.computeBounds(&bounds, true, false);
    return {(bounds.xmin + bounds.xmax) / (2 * kTwipsPerPixel), (bounds.ymin + bounds.ymax) / (2 * kTwipsPerPixel)};
}

std::string textOf(const vello::SObject* node)
{
    auto* field = node ? static_cast<vello::RichEdit*>(node->attr().textEditor.value()) : nullptr;
    if (!field)
        return {};
    char* text = field->getPlainText(0, field->m_textLength, nullptr);
    std::string out = text ? text : "";
    vello::freeCString(text);
    return out;
}

ovrik::Atom propertyOf(ovrik::ScriptObject& object, const char* name)
{
    return object.getAtomProperty(ovrik::stringAtom(object.core()->internConstantString(name)));
}

// The `id` of each record of the play field's `shuffleArr`, in order.
std::vector<int> decayOrderOf(const vello::SObject* field)
{
    std::vector<int> order;
    ovrik::ScriptObject* object = field ? ovrik::DisplayObject::objectOfNode(field) : nullptr;
    if (!object)
        return order;
    // The slot numbers count from 1.
    const ovrik::Atom records = ovrik::getSlotAtom(object, ovrik::game::slot::sprite155_30_shuffleArr - 1);
    if (!ovrik::isObject(records))
        return order;
    auto* array = ovrik::atomPtr<ovrik::ScriptObject>(records);
    for (uint32_t i = 0; i < uint32_t(kTeeth); ++i) {
        const ovrik::Atom record = array->getUintProperty(i);
        if (!ovrik::isObject(record))
            break;
        const ovrik::Atom id = propertyOf(*ovrik::atomPtr<ovrik::ScriptObject>(record), "id");
        order.push_back(ovrik::isNumber(id) ? int(ovrik::atomNumber(id)) : -1);
    }
    return order;
}

GameLook lookAt(vello::LinuxPlayer& player, uint64_t presented)
{
    GameLook look;
    look.presented = presented;
    const vello::ScriptPlayer* movie = player.m_rootMovie;
    const vello::SObject* root = movie ? movie->rootObject : nullptr;
    look.root = movie ? movie->curFrame + 1 : 0;
    for (const vello::SObject* child = root ? root->firstChild.value() : nullptr; child;
         child = child->nextSibling.value()) {
        if (child->character && child->character->id == kIntroClipCharacter)
            look.intro = frameOf(child);
    }
    if (vello::SObject* field = childNamed(root, "cara")) {
        for (int n = 1; n <= kTeeth; ++n) {
            if (vello::SObject* tooth = childNamed(field, "dent" + std::to_string(n))) {
                look.teeth[size_t(n)] = frameOf(tooth);
                look.toothCentres[size_t(n)] = stageCentre(*tooth);
            }
        }
        look.decayOrder = decayOrderOf(field);
    }
    if (vello::SObject* brush = childNamed(root, "cepillo")) {
        look.brush = frameOf(brush);
        if (vello::SObject* tip = childNamed(brush, "cepillopunto"))
            look.tip = stageCentre(*tip);
    }
    look.time = textOf(childNamed(root, "caja_tiempo"));
    look.cleaned = textOf(childNamed(root, "caja_saneados"));
    look.lost = textOf(childNamed(root, "caja_perdidos"));
    return look;
}

} // namespace

std::vector<int> GameLook::decaying() const
{
    std::vector<int> teethOff;
    for (int n = 1; n <= kTeeth; ++n) {
        if (teeth[size_t(n)] > 1)
            teethOff.push_back(n);
    }
    return teethOff;
}

std::string GameDriver::story() const
{
    std::string text;
    const GameLook* before = nullptr;
    for (const GameLook& look : m_looks) {
        const bool moved = !before || (look.root != before->root && (look.root <= 2 || look.root >= kTitleFrame));
        if (moved || look.time != before->time || look.cleaned != before->cleaned
            || look.lost != before->lost) {
            text += "frame " + std::to_string(look.presented) + " (" + std::to_string(look.milliseconds)
                + " ms): root " + std::to_string(look.root) + ", time \"" + look.time + "\", cleaned \""
                + look.cleaned + "\", lost \"" + look.lost + "\"\n";
        }
        before = &look;
    }
    return text + "stopped: " + m_stopReason + "\n";
}

GameDriver::GameDriver(Plan plan)
    : m_plan(std::move(plan))
{
}

bool GameDriver::play(const std::string& moviePath, const std::string& wavPath)
{
    runtime::TarmoOptions options;
    options.headless = true;
    options.moviePath = moviePath;
    options.wavPath = wavPath;
    options.trace = true;
    if (!m_renderMode.empty())
        options.renderMode = m_renderMode;
    runtime::TarmoRunHooks hooks;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* out = hooks.out;
    std::FILE* err = hooks.err;
    hooks.framePresented = [this](runtime::TarmoRun& run, uint64_t frame, const platform::Image* image,
                                  uint32_t checksum) { framePresented(run, frame, image, checksum); };
    bool played = false;
    {
        runtime::TarmoRun run(options, std::move(hooks));
        m_run = &run;
        const std::optional<std::string> refused = run.prepare();
        played = !refused && run.play() == 0;
        m_stopReason = refused ? "refused: " + *refused : run.summary().stopReason;
        m_run = nullptr;
    }
    std::fclose(out);
    std::rewind(err);
    char buffer[4096];
    while (const size_t got = std::fread(buffer, 1, sizeof buffer, err))
        m_trace.append(buffer, got);
    std::fclose(err);
    return played && m_finished;
}

void GameDriver::framePresented(runtime::TarmoRun& run, uint64_t frame, const platform::Image* image,
                                uint32_t checksum)
{
    m_frame = frame;
    m_image = image;
    m_checksum = checksum;
    char line[48];
    std::snprintf(line, sizeof line, "frame %llu %08x\n", static_cast<unsigned long long>(frame), checksum);
    m_checksumLog += line;
    if (m_tapReleasedAfter && frame > *m_tapReleasedAfter) {
        m_tapReleasedAfter.reset();
        release();
    }
    if (!m_keepLooks)
        m_looks.clear();
    m_looks.push_back(lookAt(*run.player(), frame));
    m_looks.back().milliseconds = run.backend()->virtualClock().monotonicNanoseconds() / 1'000'000;
    if (!m_finished)
        m_plan(*this, m_looks.back());
    m_image = nullptr;
}

void GameDriver::post(int phase, platform::Point point, uint64_t afterFrame)
{
    platform::ScriptEvent event;
    event.afterFrame = afterFrame;
    event.kind = platform::ScriptEvent::Kind::Touches;
    event.phase = platform::TouchPhase(phase);
    event.touches.push_back({1, point});
    m_run->backend()->post(std::move(event));
}

void GameDriver::press(platform::Point point)
{
    post(int(platform::TouchPhase::Began), point, m_frame);
    m_finger = point;
}

void GameDriver::move(platform::Point point)
{
    post(int(platform::TouchPhase::Moved), point, m_frame);
    m_finger = point;
}

void GameDriver::release()
{
    if (!m_finger)
        return;
    post(int(platform::TouchPhase::Ended), *m_finger, m_frame);
    m_finger.reset();
}

void GameDriver::tap(platform::Point point)
{
    press(point);
    m_tapReleasedAfter = m_frame;
}

void GameDriver::finish()
{
    m_finished = true;
    m_run->stop("the scenario's end");
}

} // namespace gametest
