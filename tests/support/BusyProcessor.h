#pragma once
// A processor other work keeps busy, as other programs on a desktop do, and
// a picture whose pixels the decoder's pool threads convert: for the tests
// and benchmarks of a decoder that waits its turn for a processor.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <string>
#include <vector>

#include "ChildrenTime.h"

namespace testsupport {

// `count` loops held to `processor`, each in a session of its own (where
// the kernel groups a session's processes, as many groups as loops, as it
// does with the decoder's), ended with the scope.
class BusyProcessor {
public:
    BusyProcessor(int processor, int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setsid();
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(processor, &one);
                ::sched_setaffinity(0, sizeof one, &one);
                volatile unsigned turns = 0;
                for (;;) turns = turns + 1;
            }
            if (pid > 0) loops_.push_back(pid);
        }
    }
    ~BusyProcessor() {
        for (pid_t pid : loops_) ::kill(pid, SIGKILL);
        for (pid_t pid : loops_) ::waitpid(pid, nullptr, 0);
    }
    const std::vector<pid_t>& pids() const { return loops_; }
    BusyProcessor(const BusyProcessor&) = delete;
    BusyProcessor& operator=(const BusyProcessor&) = delete;

private:
    std::vector<pid_t> loops_;
};

// The last processor this program may use.
inline int lastProcessor() {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ::sched_getaffinity(0, sizeof mine, &mine);
    int processor = CPU_SETSIZE - 1;
    while (processor > 0 && !CPU_ISSET(processor, &mine)) --processor;
    return processor;
}

// A grey JPEG, as a scanned page is, in flat blocks: the toolkit decodes it
// on the decoder's first thread and converts its pixels in bands on the
// pool's threads while the first thread waits for them.
inline std::string greyPage(int side) {
    QImage page(side, side, QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) {
        uchar* row = page.scanLine(y);
        for (int x = 0; x < side; ++x) row[x] = uchar(((x / 40 + y / 40) & 1) ? 230 : 200);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(page);
    return bytes.toStdString();
}

}  // namespace testsupport
