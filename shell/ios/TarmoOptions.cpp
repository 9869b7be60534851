#include "shell/ios/TarmoOptions.h"

#include "player/objects/PlayerVersion.h"

#include <charconv>
#include <map>

namespace runtime {

namespace {

// A whole number from 1 to the limit, written as a whole word.
std::optional<uint64_t> parseCount(std::string_view word)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value < 1 || value > TarmoOptions::kMaxCount)
        return std::nullopt;
    return value;
}

enum class Takes { Nothing, Count, Text };

struct OptionRule {
    Takes takes;
    // Stores the option (its value, when it takes one, already checked).
    void (*store)(TarmoOptions& options, std::string_view value, uint64_t count);
};

const std::map<std::string_view, OptionRule, std::less<>> kOptions{
    {"--headless", {Takes::Nothing, [](TarmoOptions& o, std::string_view, uint64_t) { o.headless = true; }}},
    {"--frames", {Takes::Count, [](TarmoOptions& o, std::string_view, uint64_t n) { o.frames = n; }}},
    {"--png",
     {Takes::Text,
      [](TarmoOptions& o, std::string_view value, uint64_t) {
          o.pngDirectory = value;
          o.headless = true;
      }}},
    {"--png-every", {Takes::Count, [](TarmoOptions& o, std::string_view, uint64_t n) { o.pngEvery = n; }}},
    {"--input", {Takes::Text, [](TarmoOptions& o, std::string_view value, uint64_t) { o.inputPath = value; }}},
    {"--checksums",
     {Takes::Nothing,
      [](TarmoOptions& o, std::string_view, uint64_t) {
          o.checksums = true;
          o.headless = true;
      }}},
    {"--movie", {Takes::Text, [](TarmoOptions& o, std::string_view value, uint64_t) { o.moviePath = value; }}},
    {"--wav", {Takes::Text, [](TarmoOptions& o, std::string_view value, uint64_t) { o.wavPath = value; }}},
    {"--allow-microphone",
     {Takes::Nothing, [](TarmoOptions& o, std::string_view, uint64_t) { o.allowMicrophone = true; }}},
    {"--allow-camera", {Takes::Nothing, [](TarmoOptions& o, std::string_view, uint64_t) { o.allowCamera = true; }}},
    {"--allow-processes",
     {Takes::Nothing, [](TarmoOptions& o, std::string_view, uint64_t) { o.allowProcesses = true; }}},
    {"--render-mode",
     {Takes::Text, [](TarmoOptions& o, std::string_view value, uint64_t) { o.renderMode = std::string(value); }}},
    {"--trace", {Takes::Nothing, [](TarmoOptions& o, std::string_view, uint64_t) { o.trace = true; }}},
    {"--help", {Takes::Nothing, [](TarmoOptions& o, std::string_view, uint64_t) { o.help = true; }}},
    {"-h", {Takes::Nothing, [](TarmoOptions& o, std::string_view, uint64_t) { o.help = true; }}},
    {"--version", {Takes::Nothing, [](TarmoOptions& o, std::string_view, uint64_t) { o.version = true; }}},
};

// At most this much of an unknown word goes into the message.
constexpr size_t kQuotedBytes = 64;

} // namespace

TarmoOptionsResult parseTarmoOptions(std::span<const std::string_view> arguments)
{
    TarmoOptionsResult result;
    auto refuse = [&result](std::string why) {
        result.options = {};
        result.error = std::move(why);
        return result;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view word = arguments[i];
        // `--option=value` names its value in the same word.
        const size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string_view::npos;
        const std::string_view optionName = word.substr(0, equals);
        const auto rule = kOptions.find(optionName);
        if (rule == kOptions.end())
            return refuse("unknown option '" + std::string(optionName.substr(0, kQuotedBytes)) + "'");
        const std::string name(optionName);
        std::string_view value;
        uint64_t count = 0;
        if (rule->second.takes == Takes::Nothing) {
            if (equals != std::string_view::npos)
                return refuse(name + " takes no value");
        } else {
            if (equals != std::string_view::npos)
                value = word.substr(equals + 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                return refuse(name + " needs a value");
            if (rule->second.takes == Takes::Count) {
                const auto parsed = parseCount(value);
                if (!parsed)
                    return refuse(name + " needs a whole number from 1 to " + std::to_string(TarmoOptions::kMaxCount));
                count = *parsed;
            } else if (value.empty()) {
                return refuse(name + " needs a value");
            }
        }
        rule->second.store(result.options, value, count);
    }
    if (result.options.pngEvery && result.options.pngDirectory.empty())
        return refuse("--png-every needs --png");
    return result;
}

std::string tarmoUsage()
{
    return "Usage: tarmo [options]\n"
           "Plays the game the program carries (or another movie) in a window, or without\n"
           "one on a virtual clock.\n"
           "\n"
           "  --headless        run without a window (so do --png, --checksums, --input,\n"
           "                    --wav, and every run where no video device is found)\n"
           "  --frames N        stop after N presented frames\n"
           "  --png DIR         write frames to DIR as frame_NNNNN.png: those the input\n"
           "                    script's dump lines name and every --png-every'th, or\n"
           "                    every frame when neither names any\n"
           "  --png-every K     with --png, every Kth frame\n"
           "  --input FILE      play the input script in FILE\n"
           "  --checksums       print each frame's line: frame N T ms CHECKSUM\n"
           "  --movie FILE      play the movie in FILE instead of the game: a movie\n"
           "                    without ActionScript 3, or one whose compiled code this\n"
           "                    program carries\n"
           "  --wav FILE        write the sound to FILE as WAV\n"
           "  --allow-microphone  let a window's movie record from the microphone\n"
           "  --allow-camera    let a window's movie open the machine's cameras (in a\n"
           "                    build with TARMO_CAMERA_V4L2; otherwise there are none)\n"
           "  --allow-processes  let the movie run programs of this machine as native\n"
           "                    processes (each started from its path, never by a shell)\n"
           "  --render-mode TEXT  the application's render mode: \"gpu\" draws through\n"
           "                    OpenGL ES 2 where a context can be made, anything else in\n"
           "                    software (the default)\n"
           "  --trace           what the movie traces, and its scripts' errors, on\n"
           "                    standard error\n"
           "  -h, --help        this text\n"
           "  --version         the program's version and the player version it reports\n"
           "An option's value may follow it after an equals sign: --frames=3.\n"
           "\n"
           "A window plays until it is closed. Without --frames a headless run stops when\n"
           "the input script has nothing left and the root timeline has stood on one frame\n"
           "for 10 virtual seconds, or has played through its last frame back to its first.\n"
           "Standard output carries the frame lines; the summary goes to standard error.\n"
           "Exit codes: 0 played, 1 the movie could not start (no player, or its compiled\n"
           "code is not in this program) or the window's X display was lost, 2 a bad\n"
           "command line, movie file or script line.\n";
}

std::string tarmoVersion()
{
    return std::string("tarmo version ") + TARMO_VERSION + "\nplayer version " + vello::PlayerVersion::kVersionText
           + "\n";
}

} // namespace runtime
