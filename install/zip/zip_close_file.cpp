#include "install/zip/zip_fs.h"

#include <chrono>
#include <thread>

#ifndef VALDERA_BENCH_CLOSE_DELAY_MS
#define VALDERA_BENCH_CLOSE_DELAY_MS 0
#endif

namespace zip {

namespace {

// What a virus scanner's look at each closed file costs on Windows, for the extraction benchmark's own
// build only (its CMake option); 0, no delay at all, in every other build.
constexpr std::chrono::milliseconds kBenchCloseDelay{VALDERA_BENCH_CLOSE_DELAY_MS};

} // namespace

int CloseFileHandle(SystemHandle file) {
    if constexpr (kBenchCloseDelay.count() > 0) std::this_thread::sleep_for(kBenchCloseDelay);
    return CloseSystemFile(file);
}

} // namespace zip
