#include "platform/SystemInfo.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sched.h>
#include <memory>
#include <unistd.h>

namespace platform {
namespace {

constexpr size_t kFallbackPageSize = 4096;

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (prefix.size() > text.size())
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

}

int cpuCountFromReported(long reported)
{
    return reported < 1 ? 1 : static_cast<int>(reported);
}

int cpuCount()
{
    // The processors this process may run on: a process confined to some of them (a
    // container's share, a pinned benchmark) gains nothing from a worker per processor
    // it cannot use, and its workers would only take turns with the thread waiting
    // for them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const long usable = CPU_COUNT(&allowed);
        if (usable > 0 && (online < 1 || usable < online))
            online = usable;
    }
    return cpuCountFromReported(online);
}

size_t pageSizeFromReported(long reported)
{
    return reported > 0 ? static_cast<size_t>(reported) : kFallbackPageSize;
}

size_t systemPageSize()
{
    static const size_t pageSize = pageSizeFromReported(sysconf(_SC_PAGESIZE));
    return pageSize;
}

std::optional<uint64_t> freeMemoryBytes()
{
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages < 0 || pageSize <= 0)
        return std::nullopt;
    return uint64_t(pages) * uint64_t(pageSize);
}

size_t residentPagesFromStatm(std::string_view statm)
{
    size_t firstEnd = statm.find(' ');
    if (firstEnd == std::string_view::npos)
        return 0;
    std::string_view rest = statm.substr(firstEnd + 1);
    size_t pages = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pages);
    if (error != std::errc() || end == rest.data())
        return 0;
    return pages;
}

size_t residentPageCount()
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen("/proc/self/statm", "r"));
    if (!file)
        return 0;
    char record[256];
    size_t length = std::fread(record, 1, sizeof record, file.get());
    return residentPagesFromStatm(std::string_view(record, length));
}

size_t privatePagesFromSmapsRollup(std::string_view record, size_t pageSize)
{
    if (pageSize == 0)
        return 0;
    uint64_t kilobytes = 0;
    while (!record.empty()) {
        const size_t end = record.find('\n');
        std::string_view line = record.substr(0, end);
        record = end == std::string_view::npos ? std::string_view() : record.substr(end + 1);
        for (const std::string_view field : {std::string_view("Private_Clean:"), std::string_view("Private_Dirty:")}) {
            if (line.substr(0, field.size()) != field)
                continue;
            std::string_view value = line.substr(field.size());
            value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
            uint64_t amount = 0;
            auto [last, error] = std::from_chars(value.data(), value.data() + value.size(), amount);
            if (error == std::errc() && last != value.data())
                kilobytes += amount;
        }
    }
    return size_t(kilobytes * 1024 / pageSize);
}

size_t privateResidentPageCount()
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen("/proc/self/smaps_rollup", "r"));
    if (!file)
        return 0;
    char record[4096];
    const size_t length = std::fread(record, 1, sizeof record, file.get());
    return privatePagesFromSmapsRollup(std::string_view(record, length), systemPageSize());
}

bool mountedVolumePrefix(std::string_view text, const char* volumesDirectory)
{
    std::unique_ptr<DIR, DirectoryCloser> directory(opendir(volumesDirectory));
    if (!directory)
        return false;
    while (const dirent* entry = readdir(directory.get())) {
        std::string_view name = entry->d_name;
        if (!name.empty() && name.front() != '.' && startsWithNoCase(text, name))
            return true;
    }
    return false;
}

void setEnvironmentVariable(const char* name, const char* value)
{
    setenv(name, value, 1);
}

std::optional<std::string> environmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::string languageTagOfLocale(std::string_view locale)
{
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return {};
    std::string tag(locale);
    for (char& c : tag)
        if (c == '_')
            c = '-';
    return tag;
}

std::vector<std::string> preferredLanguages()
{
    std::vector<std::string> languages;
    if (std::optional<std::string> list = environmentVariable("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            std::string tag = languageTagOfLocale(rest.substr(0, colon));
            if (!tag.empty())
                languages.push_back(std::move(tag));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    if (languages.empty()) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            std::optional<std::string> value = environmentVariable(name);
            if (!value || value->empty())
                continue;
            std::string tag = languageTagOfLocale(*value);
            if (!tag.empty())
                languages.push_back(std::move(tag));
            break;
        }
    }
    if (languages.empty())
        languages.emplace_back("en");
    return languages;
}

}
