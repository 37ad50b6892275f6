#pragma once
// Waits of a benchmark that are ceilings, not measures (a picture to land, a
// window to show), counted in a quiet machine's seconds: a machine the run
// finds busy with other work gets more, as the system tests' waits do.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace benchsupport {

// How much slower than a quiet machine this one is now, as the system tests
// read it: the run's measure as it goes (the first figure in
// KADRIX_SPEED_FILE), else the factor the run began with
// (KADRIX_TIME_SCALE), else 1. Never below 1; the measure keeps it within
// its cap.
inline double speedFactor() {
    double f = 0;
    if (const char* file = std::getenv("KADRIX_SPEED_FILE")) std::ifstream(file) >> f;
    if (const char* scale = std::getenv("KADRIX_TIME_SCALE"); f <= 0 && scale) f = std::atof(scale);
    return std::max(1.0, f);
}

// A clock of a quiet machine's seconds: each stretch counts as its length
// over the machine's factor then, read again every fifth of a second, so a
// machine that gets busier during a wait makes it longer.
class QuietClock {
public:
    double seconds() {
        const auto now = Clock::now();
        quiet_ += std::chrono::duration<double>(now - last_).count() / factor_;
        last_ = now;
        if (now - readAt_ > std::chrono::milliseconds(200)) {
            factor_ = speedFactor();
            readAt_ = now;
        }
        return quiet_;
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_ = Clock::now(), readAt_ = last_;
    double factor_ = speedFactor();
    double quiet_ = 0;
};

}  // namespace benchsupport
