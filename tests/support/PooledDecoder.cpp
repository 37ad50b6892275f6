// A stand-in for the decoder whose work the threads of its pool do while
// its first thread waits for them, as the toolkit's conversions in bands
// do: `--work SECONDS` of processor time shared among four threads, then a
// picture of one white pixel. The decoder's other arguments are taken and
// not looked at.
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace {

double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    double work = 0.1;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--work") work = std::atof(argv[i + 1]);
    std::vector<std::thread> pool;
    for (int i = 0; i < 4; ++i)
        pool.emplace_back([share = work / 4] {
            volatile unsigned turns = 0;
            while (threadSeconds() < share)
                for (int k = 0; k < 100000; ++k) turns = turns + 1;
        });
    for (std::thread& thread : pool) thread.join();
    const uint32_t white = 0xFFFFFFFF;
    if (::pwrite(3, &white, sizeof white, 0) != sizeof white) return 1;
    std::fputs("ok 1 1 1 1\n", stdout);
    return 0;
}
