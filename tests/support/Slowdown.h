#pragma once
// How much slower than a quiet machine this one is, as the test run measures
// it, for the few waits of a test that must have a bound: the first figure
// of KADRIX_SPEED_FILE (which a watch beside the tests keeps up to date),
// else KADRIX_TIME_SCALE, else 1; never below 1 nor above the cap the run
// counts up to (tests/system/speed.sh), as a hang must still end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

inline constexpr double kMostSlowdown = 5;

inline double machineSlowdown() {
    double factor = 0;
    if (const char* file = std::getenv("KADRIX_SPEED_FILE"); file && *file) {
        if (FILE* f = std::fopen(file, "r")) {
            if (std::fscanf(f, "%lf", &factor) != 1) factor = 0;
            std::fclose(f);
        }
    }
    if (factor <= 0)
        if (const char* scale = std::getenv("KADRIX_TIME_SCALE")) factor = std::atof(scale);
    return std::clamp(factor, 1.0, kMostSlowdown);
}

// A quiet machine's time as long as it lasts on this one now.
template <class Rep, class Period>
std::chrono::milliseconds onThisMachine(std::chrono::duration<Rep, Period> quiet) {
    const double ms = std::chrono::duration<double, std::milli>(quiet).count() * machineSlowdown();
    return std::chrono::milliseconds(static_cast<long long>(ms + 0.5));
}

// The same in seconds, for the waits that count them (kit::runMainLoopUntil).
inline double secondsOnThisMachine(double quiet) {
    return quiet * machineSlowdown();
}

}  // namespace testsupport
