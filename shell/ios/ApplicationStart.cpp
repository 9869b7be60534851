#include "shell/ios/ApplicationStart.h"

#include "shell/ios/AppController.h"
#include "shell/ios/AppDirectories.h"
#include "api/desktop/application/ApplicationObject.h"
#include "api/display/WindowInitOptionsObject.h"
#include "api/display/WindowObject.h"
#include "shell/ios/TarmoRuntime.h"

#include "net/http/UrlStreamSecurity.h"
#include "player/display/DisplayList.h"
#include "player/display/ThreadLists.h"
#include "player/host/AppDescriptor.h"
#include "player/host/CTWindow.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/MovieLoading.h"
#include "player/host/PlayerStandIns.h"
#include "player/host/View.h"
#include "player/host/WindowInitOptions.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/filesystem/FileStream.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLObject.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"

namespace runtime {

namespace {

struct ApiVersionRow {
    const char* version;
    int32_t apiVersion;
};
constexpr ApiVersionRow kApiVersions[] = {
    {"1.0", 661}, {"1.1", 661}, {"1.5", 663}, {"1.5.1", 664}, {"1.5.2", 666},
    {"1.5.3", 666}, {"2.0", 668}, {"2.5", 669}, {"2.6", 671},
};
constexpr int32_t kUnknownNamespaceApiVersion = 659;

// The launch's one initial window, while it is open.
vello::CTWindow* s_initialWindow = nullptr;
bool s_launchCompleted = false;

vello::LinuxPlayer* playerOf(TarmoRuntime& runtime)
{
    return static_cast<vello::LinuxPlayer*>(runtime.player());
}

// The descriptor's bytes through a FileStream, as the runtime's own read: opened for
// reading, `readBytes` of the file's size, `close`; none when any step raises. The stream
// is made and opened without content's permission checks: no content runs yet, and the
// runtime's code has no security domain to ask them for.
std::optional<std::string> readDescriptorFile(const std::string& path, TarmoRuntime& runtime)
{
    ovrik::PlayerAvmCore* const core = runtime.core();
    ovrik::PlayerToplevel* const toplevel = runtime.toplevel();
    std::optional<std::string> text;
    (void)core->callInFrame(runtime.codeContext(), [&] {
        ovrik::ClassClosure* const streams = toplevel->getPlayerClass(ovrik::playerglobal::cid::FileStream);
        auto* const stream = new (core->gc(), streams->ivtable())
            ovrik::FileStreamObject(streams->ivtable(), streams->prototypePtr());
        stream->openFile(path, ovrik::streammode::kReadMode);
        ovrik::ByteArrayObject* const bytes =
            static_cast<ovrik::ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
        stream->readBytes(bytes, 0, stream->get_bytesAvailable());
        stream->close();
        const ovrik::ByteArray& read = bytes->byteArray();
        text.emplace(reinterpret_cast<const char*>(read.buffer()), read.length());
    });
    return text;
}

ovrik::String* stringOf(ovrik::PlayerAvmCore* core, const std::string& text)
{
    return core->newStringUTF8(text.c_str());
}

} // namespace

int32_t apiVersionForNamespace(std::string_view namespaceUri)
{
    for (const ApiVersionRow& row : kApiVersions) {
        if (namespaceUri.size() == kDescriptorNamespacePrefix.size() + std::string_view(row.version).size()
            && namespaceUri.starts_with(kDescriptorNamespacePrefix) && namespaceUri.ends_with(row.version))
            return row.apiVersion;
    }
    return kUnknownNamespaceApiVersion;
}

std::vector<std::string> launchArguments(std::span<const std::string> processArguments,
                                         std::span<const std::string> openQueue)
{
    std::vector<std::string> arguments;
    if (!openQueue.empty()) {
        if (!processArguments.empty())
            arguments.push_back(processArguments.front());
        arguments.insert(arguments.end(), openQueue.begin(), openQueue.end());
    } else {
        arguments.assign(processArguments.begin(), processArguments.end());
    }
    if (arguments.size() > 1 && arguments[1] == "-RegisterForSystemEvents")
        arguments.erase(arguments.begin() + 1);
    return arguments;
}

std::vector<std::string> invokeArguments(const std::optional<std::string>& urlToOpen,
                                         std::span<const std::string> launchArguments)
{
    if (urlToOpen)
        return {*urlToOpen};
    std::vector<std::string> arguments;
    bool afterSeparator = false;
    for (const std::string& argument : launchArguments) {
        if (afterSeparator)
            arguments.push_back(argument);
        else if (argument == "--")
            afterSeparator = true;
    }
    return arguments;
}

std::string ApplicationStart::descriptorPath()
{
    std::string path = platform::Bundle::main().resourcePath();
    for (const char* component : kDescriptorComponents)
        path += std::string("/") + component;
    return path;
}

std::string ApplicationStart::workingDirectory()
{
    return vello::launchWorkingDirectory();
}

std::string ApplicationStart::contentPath(const std::string& workingDirectory, const std::string& content)
{
    return workingDirectory + "/" + (content.starts_with("http://") ? std::string(kUrlContentPath) : content);
}

bool ApplicationStart::readApplicationDescriptor(std::vector<std::string> arguments, TarmoRuntime& runtime)
{
    ovrik::PlayerAvmCore* const core = runtime.core();
    ovrik::PlayerToplevel* const toplevel = runtime.toplevel();
    const std::optional<std::string> text = readDescriptorFile(descriptorPath(), runtime);
    if (!text)
        return false;
    vello::CTAppDescriptor& descriptor = vello::CTAppDescriptor::activeDescriptor();
    // An error of any step ends the start there.
    (void)core->callInFrame(runtime.codeContext(), [&] {
        auto* const xmlClass = static_cast<ovrik::XMLClass*>(toplevel->xmlClass());
        ovrik::XMLObject* const xml = xmlClass->ToXML(ovrik::stringAtom(stringOf(core, *text)));
        descriptor.setArgs(std::move(arguments));
        runtime.setApplicationIdentity(toplevel, stringOf(core, descriptor.appID()), core->internConstantString(""));
        if (ovrik::ApplicationObject* const application = runtime.applicationObject()) {
            application->setApplicationDescriptor(xml);
            application->setApplicationVersion(stringOf(core, descriptor.version()));
            application->setStoragePath(applicationStoragePath(core, toplevel, runtime.applicationCodeContext()));
            application->setAppDomainName(applicationKey(core));
        }
        playerOf(runtime)->setResolvesUrlsAgainstRootSwf(descriptor.resolveURLAgainstRootSWF());
        openInitialWindow(descriptor, runtime);
    });
    return true;
}

void ApplicationStart::openInitialWindow(vello::CTAppDescriptor& descriptor, TarmoRuntime& runtime)
{
    vello::WindowInitOptions options;
    options.type = vello::WindowInitOptions::kNormal;
    options.systemChrome = vello::WindowInitOptions::kChromeStandard;
    options.transparent = options.minimizable = options.maximizable = options.resizable = false;

    const std::string& content = descriptor.initialWindowContent();
    const std::string path = contentPath(workingDirectory(), content);
    if (ovrik::ApplicationObject* application = runtime.applicationObject())
        application->setApplicationDirectory(stringOf(runtime.core(), platform::directoryOf(path)));
    const std::string url = content.starts_with("http://") ? content : "app:/" + platform::lastComponent(path);
    runtime.createContentSandbox(url.c_str(), runtime.toplevel());
    if (vello::ScriptPlayer* root = runtime.player()->m_rootMovie)
        root->domainEnvironment = runtime.domainEnvironment();
    loadRootContent(url, descriptor.initialWindowTitle(), options, descriptor.maxSWFMajorVersion(),
                    descriptor.namespaceURI(), runtime);
}

vello::CTWindow* ApplicationStart::loadRootContent(const std::string& url, const std::string& title,
                                                   const vello::WindowInitOptions& options, int32_t maxSwfVersion,
                                                   const std::string& namespaceUri, TarmoRuntime& runtime)
{
    vello::LinuxPlayer* const player = playerOf(runtime);
    const int32_t apiVersion = apiVersionForNamespace(namespaceUri);
    player->version().setApiVersion(apiVersion);
    player->version().m_descriptorApiLevel = apiVersion;
    if (!player->attachStageView(options, &onLastWindowClosed))
        return nullptr;
    s_initialWindow = player->initialWindow();
    if (s_initialWindow)
        s_initialWindow->setTitle(title);
    openWindowObject(options, runtime);
    if (CTAppController* controller = CTAppController::current())
        controller->notifyStageViewShown();
    runtime.setContentSwfVersion(maxSwfVersion);
    vello::SecurityHolder security =
        std::make_unique<vello::UrlStreamSecurity>(player->gc(), runtime.applicationSandbox(),
                                                   vello::UrlStreamSecurity::kSameOrigin);
    player->movieLoading().loadRootMovie(url.c_str(), false, 1, security, nullptr);
    player->fitStageToMovie();
    return s_initialWindow;
}

// The script's side of the initial window: a `NativeWindow` with the shell's options,
// whose construction binds it to the platform window just made and to the main stage.
void ApplicationStart::openWindowObject(const vello::WindowInitOptions& options, TarmoRuntime& runtime)
{
    ovrik::PlayerAvmCore* const core = runtime.core();
    ovrik::PlayerToplevel* const toplevel = runtime.toplevel();
    if (!core || !toplevel)
        return;
    ovrik::ExceptionRecord* const failure = core->callInFrame(runtime.codeContext(), [&] {
        ovrik::ClassClosure* const optionsClass =
            toplevel->getPlayerClass(ovrik::playerglobal::cid::NativeWindowInitOptions);
        ovrik::ClassClosure* const windowClass = toplevel->getPlayerClass(ovrik::playerglobal::cid::NativeWindow);
        if (!optionsClass || !windowClass)
            return;
        auto* const made = dynamic_cast<ovrik::WindowInitOptionsObject*>(core->constructNative(toplevel, optionsClass, ""));
        if (!made)
            return;
        vello::WindowInitOptions& record = *made->options();
        record.type = options.type;
        record.systemChrome = options.systemChrome;
        record.transparent = options.transparent;
        record.minimizable = options.minimizable;
        record.maximizable = options.maximizable;
        record.resizable = options.resizable;
        core->constructNative(toplevel, windowClass, "o", static_cast<ovrik::ScriptObject*>(made));
    });
    if (failure)
        core->reportUncaughtException(failure, nullptr, nullptr, nullptr);
}

void ApplicationStart::completeLaunch(TarmoRuntime& runtime)
{
    if (s_launchCompleted)
        return;
    s_launchCompleted = true;
    ovrik::PlayerAvmCore* const core = runtime.core();
    ovrik::ApplicationObject* const application = runtime.applicationObject();
    (void)core->callInFrame(runtime.codeContext(), [&] {
        if (ovrik::ScriptObject* stage = core->getStage())
            core->resizeEvent(stage);
        // The initial window goes on screen once its content has loaded.
        if (auto* window = dynamic_cast<ovrik::WindowObject*>(core->mainWindow()))
            window->show();
        if (s_initialWindow)
            s_initialWindow->activate();
        if (!application)
            return;
        application->dispatchStatusEvent("primary", "status");
        const vello::CTAppDescriptor& descriptor = vello::CTAppDescriptor::activeDescriptor();
        const std::vector<std::string> none;
        const std::vector<std::string> arguments =
            invokeArguments(descriptor.urlToOpen(), descriptor.args() ? *descriptor.args() : none);
        application->dispatchInvokeEvent(arguments);
    });
}

void ApplicationStart::onLastWindowClosed(vello::coreplayer::Window& window)
{
    s_initialWindow = nullptr;
    TarmoRuntime* const runtime = TarmoRuntime::current();
    vello::CorePlayer* const player = window.player;
    if (!runtime || !player)
        return;
    ovrik::ApplicationObject* const application = runtime->applicationObject();
    const bool autoExit = !application || application->get_autoExit();
    vello::DisplayListManager* const lists = player->displayLists();
    if (window.displayList && window.displayList != player->mainDisplayList() && lists)
        lists->remove(window.displayList);
    bool windowOpen = false;
    if (lists) {
        vello::DisplayListManager::Cursor walk(*lists);
        while (vello::DisplayList* list = walk.next()) {
            auto* const view = dynamic_cast<vello::coreplayer::View*>(list->view);
            vello::coreplayer::Window* const shown = view ? view->window() : nullptr;
            windowOpen = windowOpen || (shown && !shown->isClosed());
        }
    }
    if (!autoExit || windowOpen)
        return;
    if (application && application->dispatchExiting())
        runtime->cancelExit();
    else
        runtime->exitApplication(0, 0);
}

vello::CTWindow* ApplicationStart::initialWindow()
{
    return s_initialWindow;
}

bool ApplicationStart::launchCompleted()
{
    return s_launchCompleted;
}

void ApplicationStart::reset()
{
    s_initialWindow = nullptr;
    s_launchCompleted = false;
}

} // namespace runtime
