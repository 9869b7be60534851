// What the runtime asks of the machine and the process: processors, memory pages,
// mounted volumes and the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The number of processors this process may run on (the online ones its affinity mask
// allows), at least 1.
int cpuCount();
// The processor count the system reported (negative when the query failed), made safe
// to divide by.
int cpuCountFromReported(long reported);

// The bytes of physical memory free now (available pages times the page size); none when
// the system cannot tell.
std::optional<uint64_t> freeMemoryBytes();
// The virtual-memory page size in bytes, asked once per process.
size_t systemPageSize();
// The page size the system reported (negative when the query failed); 4,096 when the
// answer is unusable.
size_t pageSizeFromReported(long reported);

// The number of the process's pages resident in memory, summed over all its regions;
// times systemPageSize() it is the resident size in bytes. 0 when it cannot be read.
size_t residentPageCount();
// The resident-page field of a statm record ("size resident shared ..."); 0 when the
// record does not hold one.
size_t residentPagesFromStatm(std::string_view statm);

// The process's private resident pages (clean and dirty, over all its regions), in
// pages of systemPageSize(). 0 when the kernel's summary cannot be read.
size_t privateResidentPageCount();
// The pages of the "Private_Clean" and "Private_Dirty" lines (in kB) of a smaps_rollup
// record, in pages of `pageSize`; lines that are absent or unreadable count 0.
size_t privatePagesFromSmapsRollup(std::string_view record, size_t pageSize);

// True when `text` begins, without regard to ASCII case, with the name of an entry of
// `volumesDirectory` whose name does not begin with a dot. False when the directory
// cannot be opened. The directory is read afresh on every call, so volumes mounted
// meanwhile count.
inline constexpr const char* kMountedVolumesDirectory = "/Volumes/";
bool mountedVolumePrefix(std::string_view text,
                         const char* volumesDirectory = kMountedVolumesDirectory);

// The value of an environment variable; empty when it is not set.
std::optional<std::string> environmentVariable(const char* name);
// Sets an environment variable of this process (and so of the children it starts).
void setEnvironmentVariable(const char* name, const char* value);

// The user's languages, most preferred first, as language tags ("ja_JP.UTF-8" is
// "ja-JP"): the list in LANGUAGE, else the first of LC_ALL, LC_MESSAGES and LANG that is
// set; "C", "POSIX" or none is "en". Never empty.
std::vector<std::string> preferredLanguages();
// One locale name as a language tag: its codeset and modifier dropped, "_" as "-";
// empty for "C", "POSIX" and an empty name.
std::string languageTagOfLocale(std::string_view locale);

}
