#pragma once
// Processor time of the child processes this one has reaped so far (the
// decoders among them): a cost the other work of a busy machine does not
// stretch, as it stretches a wait by the clock.
#include <sys/resource.h>

namespace testsupport {

inline double childrenSeconds() {
    rusage r{};
    ::getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

}  // namespace testsupport
