// A race of our own, left in on purpose: two threads add to one plain integer with nothing
// ordering them. The `tsan_reports_our_races` test runs it under the thread sanitizer with
// the project's suppression file in force and expects the race reported, so no entry of
// that file can keep a race of our code out of the report.
#include <thread>

namespace {

int g_unguardedCount = 0;

void addToTheUnguardedCount()
{
    for (int i = 0; i < 1000; ++i)
        ++g_unguardedCount;
}

} // namespace

int main()
{
    std::thread other(addToTheUnguardedCount);
    addToTheUnguardedCount();
    other.join();
    return 0;
}
