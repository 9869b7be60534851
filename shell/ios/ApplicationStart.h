// The application's start inside the virtual machine, once the delegate has entered it:
// the descriptor file ("META-INF/Tarmo/application.xml" in the bundle) read into an XML
// object, the application's identity, version and directories, the initial window and
// the root movie's load from "app:/" and the content's file name; then, once the root
// movie is in, the launch's completion (a stage resize, the status "primary", the launch
// invoke event); and the last window's close, which decides whether the application
// exits. All of it on the main thread, inside the entry protocol.
#pragma once

#include "player/host/PlayerWindow.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vello {
class CTAppDescriptor;
class CTWindow;
class LinuxPlayer;
class WindowInitOptions;
} // namespace vello

namespace runtime {

class TarmoRuntime;

// The descriptor namespaces of the runtime's versions: this prefix, then the version.
inline constexpr std::string_view kDescriptorNamespacePrefix = "http://tarmo.invalid/application/";
// The virtual machine's API version a descriptor namespace selects (exactly matched);
// 659 for any other.
int32_t apiVersionForNamespace(std::string_view namespaceUri);

// The launch's arguments: the first process argument and the files queued before the
// entry when there are any, else all process arguments; a second argument
// "-RegisterForSystemEvents" left out.
std::vector<std::string> launchArguments(std::span<const std::string> processArguments,
                                         std::span<const std::string> openQueue);
// The launch invoke event's arguments: only the URL handed over before the entry when
// there is one, else those after the first "--".
std::vector<std::string> invokeArguments(const std::optional<std::string>& urlToOpen,
                                         std::span<const std::string> launchArguments);

class ApplicationStart {
public:
    // The descriptor file under the bundle's resources.
    static constexpr const char* kDescriptorComponents[] = {"META-INF", "Tarmo", "application.xml"};
    // Where the content path points when the content is a web address.
    static constexpr const char* kUrlContentPath = "Tarmo.app/TestApps/URL/application.xml";

    // The descriptor file of the main bundle.
    static std::string descriptorPath();
    // The launch's working directory: the folder that holds the bundle
    // (`vello::launchWorkingDirectory`).
    static std::string workingDirectory();
    // The launch's content path under `workingDirectory` (the test path for a web
    // address), whose folder is the application directory.
    static std::string contentPath(const std::string& workingDirectory, const std::string& content);

    // Steps of the start, each under the caller's entry. False when the descriptor file
    // could not be read: nothing else of the start ran.
    static bool readApplicationDescriptor(std::vector<std::string> arguments, TarmoRuntime& runtime);
    static void openInitialWindow(vello::CTAppDescriptor& descriptor, TarmoRuntime& runtime);
    static vello::CTWindow* loadRootContent(const std::string& url, const std::string& title,
                                            const vello::WindowInitOptions& options, int32_t maxSwfVersion,
                                            const std::string& namespaceUri, TarmoRuntime& runtime);
    // The initial window's script object, bound as it is constructed.
    static void openWindowObject(const vello::WindowInitOptions& options, TarmoRuntime& runtime);
    // Once the root movie is in; once per launch.
    static void completeLaunch(TarmoRuntime& runtime);
    // The player's window-closed callback.
    static void onLastWindowClosed(vello::coreplayer::Window& window);

    // The initial window while it is open.
    static vello::CTWindow* initialWindow();
    static bool launchCompleted();
    // A new launch (after a runtime's teardown) starts from nothing.
    static void reset();
};

} // namespace runtime
