#pragma once

#include <chrono>
#include <ctime>

namespace zendl::bench
{
// CPU time of this thread where the platform has it: on a shared machine it does not count time spent
// waiting for a core. Elsewhere, wall-clock time.
inline double threadSeconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
#else
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}
} // namespace zendl::bench
