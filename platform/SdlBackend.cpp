#include "platform/SdlBackend.h"

#include "platform/Image.h"
#include "platform/Layer.h"
#include "platform/Responder.h"
#include "platform/Socket.h"
#include "platform/StopSignals.h"
#include "platform/TextInput.h"
#include "platform/Touch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#if TARMO_HAVE_V4L2
#include "platform/V4l2CameraCapture.h"
#endif

#if TARMO_HAVE_SDL2
#include "platform/SdlLibrary_p.h"
#include "platform/SdlX11Display_p.h"

#include <unistd.h>
#endif

namespace platform {

void SdlBackend::log(const std::string& line)
{
    if (m_config.log) {
        m_config.log(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool SdlBackend::openURL(const std::string& url)
{
    log("openURL " + url);
    return false;
}

void SdlBackend::attach(BackendClient* client, RunLoop&)
{
    m_client = client;
    m_fingerDown = false;
}

#if TARMO_HAVE_SDL2

namespace {

// The longest single wait, in milliseconds: the loop simply waits again.
constexpr uint64_t kLongestWaitMilliseconds = 3'600'000;

// The loaded library. Only called once `startVideo` has found it: every call below runs
// for a backend whose video started.
const detail::SdlLibrary& sdl()
{
    return *detail::sdlLibrary();
}

SDL_Window* sdlWindow(void* window) { return static_cast<SDL_Window*>(window); }
SDL_Renderer* sdlRenderer(void* renderer) { return static_cast<SDL_Renderer*>(renderer); }
SDL_Texture* sdlTexture(void* texture) { return static_cast<SDL_Texture*>(texture); }

// The event type of the backends' wake, registered once for the process (SDL hands out
// a limited number of them).
uint32_t wakeEventType()
{
    static const uint32_t type = sdl().RegisterEvents(1);
    return type;
}

// The first code point of a text input event's UTF-8 text, or 0 when it is not one
// whole well-formed character.
char32_t singleCodePoint(const char* text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    if (bytes[0] == 0)
        return 0;
    if (bytes[0] < 0x80)
        return bytes[1] == 0 ? char32_t(bytes[0]) : 0;
    int length = 0;
    char32_t value = 0;
    if ((bytes[0] & 0xE0) == 0xC0) {
        length = 2;
        value = bytes[0] & 0x1F;
    } else if ((bytes[0] & 0xF0) == 0xE0) {
        length = 3;
        value = bytes[0] & 0x0F;
    } else if ((bytes[0] & 0xF8) == 0xF0) {
        length = 4;
        value = bytes[0] & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    return bytes[length] == 0 && value >= 0x80 && value <= 0x10FFFF ? value : 0;
}

// The key of a key event: the named keys by name, a printable key by the character its
// key code stands for (letters shifted by Shift and Caps Lock); None for the others.
KeyInput keyOf(const SDL_Keysym& keysym)
{
    switch (keysym.sym) {
    case SDLK_RETURN:
        return {NamedKey::Enter, 0};
    case SDLK_KP_ENTER:
        return {NamedKey::Enter, 0, KeyLocation::NumPad};
    case SDLK_ESCAPE:
        return {NamedKey::Escape, 0};
    case SDLK_TAB:
        return {NamedKey::Tab, 0};
    case SDLK_BACKSPACE:
        return {NamedKey::Backspace, 0};
    case SDLK_DELETE:
        return {NamedKey::Delete, 0};
    case SDLK_SPACE:
        return {NamedKey::Space, 0};
    default:
        break;
    }
    const SDL_Keycode code = keysym.sym;
    // Key codes with the scancode bit stand for keys that type nothing.
    if (code < 0x21 || code == 0x7F || (code & SDLK_SCANCODE_MASK) != 0 || code > 0x10FFFF)
        return {};
    char32_t character = char32_t(code);
    const bool shifted = ((keysym.mod & KMOD_SHIFT) != 0) != ((keysym.mod & KMOD_CAPS) != 0);
    if (shifted && character >= 'a' && character <= 'z')
        character -= 'a' - 'A';
    return {NamedKey::None, character};
}

} // namespace

// The keys went down with the characters they typed: a key's up names what its down did.
// The modifiers are SDL's as the last key event carried them, so they change in the order
// the keys come.
struct SdlKeyState {
    static constexpr size_t kScancodes = SDL_NUM_SCANCODES;
    char32_t typed[kScancodes] = {};
    uint16_t modifiers = KMOD_NONE;
};

namespace {

// Starts SDL's video on a driver that shows something: SDL falls back to its offscreen
// driver where no display can be opened, and that counts as a video device only when
// asked for by name (as the tests ask for it, or for the dummy driver). The reason when
// there is none.
std::optional<std::string> startVideo()
{
    if (!detail::sdlLibrary())
        return std::string("no video device: ") + detail::sdlLibraryProblem();
    if (sdl().InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::string("no video device: ") + sdl().GetError();
    const char* const driver = sdl().GetCurrentVideoDriver();
    const bool showsNothing = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    const char* const asked = sdl().GetHint(SDL_HINT_VIDEODRIVER);
    if (showsNothing && !(asked && std::strstr(asked, driver))) {
        sdl().QuitSubSystem(SDL_INIT_VIDEO);
        return std::string("no video device: only SDL's ") + driver + " driver, which shows nothing";
    }
    return std::nullopt;
}

// Whether SDL could find somewhere to show a window, judged without loading it (which
// costs a headless start more than the rest of it): a driver named by SDL_VIDEODRIVER, an
// X server, a Wayland compositor (named, or at its default socket), or a graphics card
// for the console's kernel mode-setting driver. Where none is there, SDL's own start
// would find only its offscreen driver, which shows nothing.
bool displayMayExist()
{
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* const value = std::getenv(name);
        if (value && *value)
            return true;
    }
    if (const char* const runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        if (access((std::string(runtime) + "/wayland-0").c_str(), F_OK) == 0)
            return true;
    }
    return access("/dev/dri", F_OK) == 0;
}

} // namespace

bool SdlBackend::available()
{
    if (!displayMayExist() || startVideo())
        return false;
    sdl().QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

SdlBackend::SdlBackend(SdlConfig config)
    : m_config(std::move(config))
{
    m_audio.setLog([this](const std::string& line) { log(line); });
}

std::unique_ptr<SdlBackend> SdlBackend::create(SdlConfig config)
{
    std::unique_ptr<SdlBackend> backend(new SdlBackend(std::move(config)));
    if (!backend->open())
        return nullptr;
    return backend;
}

bool SdlBackend::open()
{
    if (const auto refused = startVideo()) {
        log(*refused);
        return false;
    }
    m_videoStarted = true;
    wakeEventType();
    const ScreenConfig& screen = m_config.screen;
    m_windowWidth = uint32_t(screen.size.width * screen.scale + 0.5);
    m_windowHeight = uint32_t(screen.size.height * screen.scale + 0.5);
    m_window = sdl().CreateWindow(m_config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                int(m_windowWidth), int(m_windowHeight), SDL_WINDOW_SHOWN);
    if (!m_window) {
        log(std::string("cannot open a window: ") + sdl().GetError());
        return false;
    }
    // No vertical sync: the frame pacer decides when frames come, and a present must not
    // hold the main thread for the display's refresh.
    m_renderer = sdl().CreateRenderer(sdlWindow(m_window), -1, 0);
    if (!m_renderer) {
        log(std::string("cannot draw into the window: ") + sdl().GetError());
        return false;
    }
    m_keys = std::make_unique<SdlKeyState>();
    // A watched display's backend waits on the display itself, woken through a pipe.
    if (detail::watchX11Display(m_window)) {
        m_displayWatched = true;
        if (!pipeCreate(m_wakePipe)) {
            log("cannot make the event loop's wake pipe");
            return false;
        }
        descriptorSetNonBlocking(m_wakePipe[0]);
        descriptorSetNonBlocking(m_wakePipe[1]);
    }
    return true;
}

SdlBackend::~SdlBackend()
{
    // The sound first: its device belongs to the audio subsystem, not to the window.
    m_audio.close();
    closeVideo();
}

void SdlBackend::closeVideo()
{
    for (int& end : m_wakePipe) {
        if (end >= 0)
            descriptorClose(std::exchange(end, -1));
    }
    if (displayLost()) {
        // The server is gone: closing the window would wait for its answer for ever.
        // What SDL's video holds, the watch of the broken display among it (Xlib may yet
        // be called on it), is left to the process's exit.
        m_texture = m_renderer = m_window = nullptr;
        m_videoStarted = m_displayWatched = false;
        return;
    }
    if (m_texture)
        sdl().DestroyTexture(sdlTexture(m_texture));
    if (m_renderer)
        sdl().DestroyRenderer(sdlRenderer(m_renderer));
    if (m_window)
        sdl().DestroyWindow(sdlWindow(m_window));
    m_texture = m_renderer = m_window = nullptr;
    if (m_videoStarted) {
        // The wake events still queued would outlive the source they were meant for.
        sdl().FlushEvent(wakeEventType());
        sdl().QuitSubSystem(SDL_INIT_VIDEO);
        m_videoStarted = false;
    }
    if (m_displayWatched) {
        detail::unwatchX11Display();
        m_displayWatched = false;
    }
}

uint32_t SdlBackend::windowId() const
{
    return m_window ? sdl().GetWindowID(sdlWindow(m_window)) : 0;
}

bool SdlBackend::displayLost() const
{
    return m_displayWatched && detail::x11DisplayLost();
}

bool SdlBackend::ensureTexture(const Image& image)
{
    const uint32_t format =
        image.layout() == PixelLayout::Xrgb32 ? SDL_PIXELFORMAT_XRGB8888 : SDL_PIXELFORMAT_XRGB1555;
    if (m_texture && m_textureWidth == image.width() && m_textureHeight == image.height()
        && m_textureFormat == format)
        return true;
    if (m_texture)
        sdl().DestroyTexture(sdlTexture(m_texture));
    m_texture = sdl().CreateTexture(sdlRenderer(m_renderer), format, SDL_TEXTUREACCESS_STREAMING, int(image.width()),
                                  int(image.height()));
    if (!m_texture) {
        log(std::string("cannot make the frame's texture: ") + sdl().GetError());
        m_textureWidth = m_textureHeight = m_textureFormat = 0;
        return false;
    }
    m_textureWidth = image.width();
    m_textureHeight = image.height();
    m_textureFormat = format;
    return true;
}

void SdlBackend::presented(const Layer& layer)
{
    const uint64_t frame = ++m_frames;
    const Image* image = layer.contents().get();
    // A frame of the run's last turns, after its display went: there is nowhere to show it.
    if (displayLost()) {
        if (m_config.framePresented)
            m_config.framePresented(frame, image, image ? imageChecksum(*image) : 0);
        return;
    }
    SDL_Renderer* renderer = sdlRenderer(m_renderer);
    sdl().SetRenderDrawColor(renderer, 0, 0, 0, 255);
    sdl().RenderClear(renderer);
    if (image && image->width() > 0 && image->height() > 0 && ensureTexture(*image)
        && sdl().UpdateTexture(sdlTexture(m_texture), nullptr, image->row(0), int(image->rowBytes())) == 0) {
        ++m_uploads;
        const SDL_Rect target{0, 0, int(image->width()), int(image->height())};
        sdl().RenderCopy(renderer, sdlTexture(m_texture), nullptr, &target);
    }
    sdl().RenderPresent(renderer);
    if (m_config.framePresented)
        m_config.framePresented(frame, image, image ? imageChecksum(*image) : 0);
}

void SdlBackend::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_client->lifeCycleEvent(active ? LifeCycleEvent::BecomeActive : LifeCycleEvent::ResignActive);
}

uint32_t SdlBackend::modifierKeys() const
{
    const uint16_t held = m_keys ? m_keys->modifiers : uint16_t(KMOD_NONE);
    uint32_t keys = 0;
    if (held & KMOD_SHIFT)
        keys |= kShiftKey;
    if (held & KMOD_CTRL)
        keys |= kControlKey;
    if (held & KMOD_ALT)
        keys |= kAltKey;
    if (held & KMOD_GUI)
        keys |= kCommandKey;
    return keys;
}

void SdlBackend::deliverKey(char32_t typed, const void* keyEvent, bool down)
{
    const SDL_KeyboardEvent& event = *static_cast<const SDL_KeyboardEvent*>(keyEvent);
    KeyInput key = keyOf(event.keysym);
    const auto scancode = size_t(event.keysym.scancode);
    if (scancode < SdlKeyState::kScancodes) {
        if (down && key.named == NamedKey::None && key.character != 0 && typed != 0)
            key.character = typed;
        if (down)
            m_keys->typed[scancode] = key.character;
        else if (key.named == NamedKey::None && m_keys->typed[scancode] != 0)
            key.character = m_keys->typed[scancode];
    }
    if (key.named == NamedKey::None && key.character == 0)
        return;
    m_client->keyArrived(key, down, double(clock().monotonicNanoseconds()) / 1e9);
}

void SdlBackend::dispatch(const void* what)
{
    const SDL_Event& event = *static_cast<const SDL_Event*>(what);
    const double timestamp = double(clock().monotonicNanoseconds()) / 1e9;
    const double scale = m_config.screen.scale > 0 ? m_config.screen.scale : 1;
    auto touch = [&](TouchPhase phase, int x, int y) {
        const TouchInput input{kMouseFinger, {x / scale, y / scale}};
        m_client->touchesArrived(phase, std::span<const TouchInput>(&input, 1), timestamp);
    };
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && !m_fingerDown) {
            m_fingerDown = true;
            touch(TouchPhase::Began, event.button.x, event.button.y);
        }
        break;
    case SDL_MOUSEMOTION:
        // A touch screen has no hover: motion counts only while the finger is down.
        if (m_fingerDown)
            touch(TouchPhase::Moved, event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && m_fingerDown) {
            m_fingerDown = false;
            touch(TouchPhase::Ended, event.button.x, event.button.y);
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        deliverKey(0, &event.key, event.type == SDL_KEYDOWN);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
            setActive(false);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
            setActive(true);
            break;
        default:
            break;
        }
        break;
    case SDL_QUIT:
        terminate();
        break;
    default:
        break;
    }
}

void SdlBackend::Source::waitUntil(uint64_t deadlineNanoseconds)
{
    if (m_backend.m_displayWatched)
        return waitOnDisplay(deadlineNanoseconds);
    for (;;) {
        uint64_t milliseconds = kLongestWaitMilliseconds;
        if (deadlineNanoseconds != kNoDeadline) {
            const uint64_t now = m_backend.clock().monotonicNanoseconds();
            if (now >= deadlineNanoseconds)
                return;
            // Rounded up, so the wait does not end short of the deadline and spin.
            milliseconds = std::min(kLongestWaitMilliseconds, (deadlineNanoseconds - now + 999'999) / 1'000'000);
        }
        // With no event pointer the event that ends the wait stays queued for the pump.
        // SDL times its waits in whole milliseconds of its own clock, so a wait may end
        // a little short of the deadline without an event: it waits the rest.
        if (sdl().WaitEventTimeout(nullptr, int(milliseconds)) != 0)
            return;
    }
}

// SDL's own wait would be woken over its second connection to the server, whose break
// Xlib answers with the process's exit: the wait is on the display's connection and the
// wake pipe instead, and SDL only ever polls. A stop signal may land on any thread and
// wakes nothing here: the wait looks again for one every slice.
void SdlBackend::Source::waitOnDisplay(uint64_t deadlineNanoseconds)
{
    constexpr uint64_t kSliceMilliseconds = 100;
    SdlBackend& backend = m_backend;
    for (;;) {
        // A lost display has no events to wait for, and a stop signal ends the run: the
        // pump sees to both.
        if (backend.displayLost() || stopSignal())
            return;
        if (sdl().PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0
            || detail::x11EventsPending())
            return;
        uint64_t milliseconds = kSliceMilliseconds;
        if (deadlineNanoseconds != kNoDeadline) {
            const uint64_t now = backend.clock().monotonicNanoseconds();
            if (now >= deadlineNanoseconds)
                return;
            milliseconds = std::min(kSliceMilliseconds, (deadlineNanoseconds - now + 999'999) / 1'000'000);
        }
        ReadinessEntry entries[2];
        entries[0].descriptor = detail::x11DisplayDescriptor();
        entries[1].descriptor = backend.m_wakePipe[0];
        bool interrupted = false;
        if (waitReadable(entries, 2, int(milliseconds), interrupted) == 0)
            continue;
        char drained[64];
        while (descriptorRead(backend.m_wakePipe[0], drained, sizeof drained) > 0) {
        }
        return;
    }
}

void SdlBackend::Source::wake()
{
    if (m_wakePending.exchange(true))
        return;
    if (m_backend.m_displayWatched) {
        const char byte = 1;
        descriptorWrite(m_backend.m_wakePipe[1], &byte, 1);
        return;
    }
    SDL_Event event{};
    event.type = wakeEventType();
    sdl().PushEvent(&event);
}

void SdlBackend::Source::pumpEvents()
{
    // Before the drain: a wake from now on pushes an event of its own.
    m_wakePending.store(false);
    SdlBackend& backend = m_backend;
    SDL_Event event;
    while (sdl().PollEvent(&event) != 0) {
        if (!backend.m_client || event.type == wakeEventType())
            continue;
        // Every key counts for the modifiers, those a text control takes too.
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
            backend.m_keys->modifiers = event.key.keysym.mod;
        if (backend.editText(&event))
            continue;
        if (event.type == SDL_KEYDOWN) {
            // A printable key's character is the text it typed, which comes as the next
            // event when the system types text for it.
            SDL_Event next;
            if (sdl().PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1
                && next.type == SDL_TEXTINPUT) {
                sdl().PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
                backend.deliverKey(singleCodePoint(next.text.text), &event.key, true);
                continue;
            }
        }
        backend.dispatch(&event);
    }
    // A stop signal ends the run even where SDL's own handler is not there to turn it
    // into its quit event; so does the loss of the display.
    if ((stopSignal() || backend.displayLost()) && backend.m_client)
        backend.terminate();
}

bool SdlBackend::editText(const void* raw)
{
    auto send = [this](TextEdit::Kind kind, std::string text, std::optional<double> keyboardHeight) {
        TextEdit edit;
        edit.kind = kind;
        edit.text = std::move(text);
        edit.keyboardHeight = keyboardHeight;
        m_client->textEditArrived(edit);
    };
    const bool editing = dynamic_cast<TextInput*>(Responder::firstResponder()) != nullptr;
    if (editing != m_editing) {
        m_editing = editing;
        // SDL types text from the start; it keeps doing so between sessions, as a key's
        // character comes from its text. A desktop keyboard covers nothing: height 0.
        if (editing)
            sdl().StartTextInput();
        send(TextEdit::Kind::Keyboard, {}, editing ? std::optional<double>(0) : std::nullopt);
    }
    if (!editing)
        return false;
    const auto& event = *static_cast<const SDL_Event*>(raw);
    switch (event.type) {
    case SDL_TEXTINPUT:
        send(TextEdit::Kind::Type, event.text.text, std::nullopt);
        return true;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
            send(TextEdit::Kind::Return, {}, std::nullopt);
        else if (event.key.keysym.sym == SDLK_BACKSPACE)
            send(TextEdit::Kind::Backspace, {}, std::nullopt);
        return true;
    case SDL_KEYUP:
        return true;
    default:
        return false;
    }
}

void SdlBackend::terminate()
{
    if (!m_terminationTold) {
        m_terminationTold = true;
        m_client->lifeCycleEvent(LifeCycleEvent::Terminate);
    }
    m_client->runEnded();
}

void SdlBackend::SdlClipboard::setText(const std::string& text)
{
    sdl().SetClipboardText(text.c_str());
}

std::optional<std::string> SdlBackend::SdlClipboard::text()
{
    // SDL answers an empty string (to be freed all the same) when it holds no text.
    char* const held = sdl().GetClipboardText();
    if (!held)
        return std::nullopt;
    std::string text(held);
    sdl().free(held);
    if (text.empty())
        return std::nullopt;
    return text;
}

bool SdlBackend::SdlClipboard::hasText()
{
    return sdl().HasClipboardText() == SDL_TRUE;
}

void SdlBackend::SdlClipboard::clear()
{
    sdl().SetClipboardText("");
}

#else

struct SdlKeyState {};

bool SdlBackend::available() { return false; }
uint32_t SdlBackend::modifierKeys() const { return 0; }

SdlBackend::SdlBackend(SdlConfig config)
    : m_config(std::move(config))
{
}

std::unique_ptr<SdlBackend> SdlBackend::create(SdlConfig config)
{
    SdlBackend backend(std::move(config));
    backend.log("no video device: this build has no SDL2");
    return nullptr;
}

bool SdlBackend::open() { return false; }
SdlBackend::~SdlBackend() = default;
void SdlBackend::closeVideo() {}
uint32_t SdlBackend::windowId() const { return 0; }
bool SdlBackend::displayLost() const { return false; }
void SdlBackend::presented(const Layer&) { ++m_frames; }
void SdlBackend::Source::waitUntil(uint64_t) {}
void SdlBackend::Source::waitOnDisplay(uint64_t) {}
void SdlBackend::Source::wake() {}
void SdlBackend::Source::pumpEvents() {}
void SdlBackend::SdlClipboard::setText(const std::string&) {}
std::optional<std::string> SdlBackend::SdlClipboard::text() { return std::nullopt; }
bool SdlBackend::SdlClipboard::hasText() { return false; }
void SdlBackend::SdlClipboard::clear() {}

#endif

// Linux asks nothing before a program records, so the run must allow it.
std::unique_ptr<CaptureInput> SdlBackend::makeCaptureInput()
{
    if (!m_config.allowMicrophone)
        return nullptr;
    return std::make_unique<SdlCaptureInput>();
}

// Linux asks nothing before a program films either, and a device is opened to be listed:
// without the run's consent there is no device at all.
CameraCapture* SdlBackend::cameraCapture()
{
    if (!m_config.allowCamera)
        return nullptr;
#if TARMO_HAVE_V4L2
    if (!m_cameras)
        m_cameras = std::make_unique<V4l2CameraCapture>(makeLibv4l2Device());
#else
    if (!m_noCameraLogged) {
        m_noCameraLogged = true;
        log("no camera: this build has no video capture (TARMO_CAMERA_V4L2)");
    }
#endif
    return m_cameras.get();
}

} // namespace platform
