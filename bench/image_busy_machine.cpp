// A picture whose pixels the decoder's pool threads convert, opened as the
// editor opens one (readThen: one decode's time, later by the time the
// decoder was held up waiting for a processor, by four at most), on one
// processor beside busy loops each in a session of its own, as other
// programs on a desktop are:
//  - BM_GreyJpegBesideBusyLoops/<side>/<loops>: a grey JPEG of side × side
//    pixels (flat blocks, as a scanned page) read alone, then beside the
//    loops. It opens, or is refused only at four bounds (`bounds` about
//    4) or at its processor limit; any other refusal is an error. Counters:
//    alone_s, the decoder's processor time alone; wall_s, the read beside
//    the loops by the clock; bounds, that over one bound; held_up_s, the
//    time counted as the decoder's wait; decoder_s, its processor time then.
//    The smoke pass reads 2000² beside 4 loops; KADRIX_BENCH_BUSY="SIDE
//    LOOPS" reads another by hand ("10000 8" and "10000 16": 100 MP; "16000
//    8": at the cap, where the decoder's processor limit may end it: told
//    as too slow, never as a crash).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../tests/support/BusyProcessor.h"
#include "BenchSupport.h"
#include "kit/base/Dispatch.h"
#include "kit/image/ImageIO.h"

namespace {

namespace fs = std::filesystem;
namespace io = kit::ImageIO;

fs::path greyJpeg(int side) {
    const fs::path file = benchsupport::scratchDir() / ("page-" + std::to_string(side) + ".jpg");
    if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << testsupport::greyPage(side);
    return file;
}

// The decoder beside this program, held to `processor`.
std::string pinnedDecoder(int processor) {
    const fs::path real = fs::read_symlink("/proc/self/exe").parent_path() / "kadrix-decode";
    const fs::path script = benchsupport::scratchDir() / "decoder";
    std::ofstream(script) << "#!/bin/sh\nexec taskset -c " << processor << " '" << real.string()
                          << "' \"$@\"\n";
    ::chmod(script.c_str(), 0700);
    return script.string();
}

struct Opened {
    bool answered = false;
    kit::Image image;
    std::string why;
    double wall = 0, decoder = 0, heldUp = 0;
};

Opened openAsTheEditorDoes(const std::string& path, double bound) {
    const auto opened = std::make_shared<Opened>();
    const auto handle = std::make_shared<io::ReadHandle>();
    const double before = testsupport::childrenSeconds();
    const auto start = std::chrono::steady_clock::now();
    io::readThen(path, 1.0, handle, [opened](const kit::Image& image, const std::string& why) {
        opened->answered = true;
        opened->image = image;
        opened->why = why;
    });
    kit::runMainLoopUntil([&] { return opened->answered; }, 4 * (bound + 1) + 60);
    opened->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    opened->decoder = testsupport::childrenSeconds() - before;
    opened->heldUp = std::chrono::duration<double>(handle->queued()).count();
    return *opened;
}

void BM_GreyJpegBesideBusyLoops(benchmark::State& state) {
    if (QStandardPaths::findExecutable("taskset").isEmpty()) return state.SkipWithError("needs taskset");
    const int side = int(state.range(0)), loops = int(state.range(1));
    const int processor = testsupport::lastProcessor();
    io::setDecoderProgram(pinnedDecoder(processor));
    const std::string path = greyJpeg(side).string();
    const double bound = std::chrono::duration<double>(io::decodeTimeLimit()).count();
    for (auto _ : state) {
        const Opened alone = openAsTheEditorDoes(path, bound);
        if (alone.image.width() != side) {
            state.SkipWithError(("the picture did not open alone: " + alone.why).c_str());
            break;
        }
        Opened busy;
        {
            testsupport::BusyProcessor busyLoops(processor, loops);
            busy = openAsTheEditorDoes(path, bound);
        }
        state.counters["alone_s"] = alone.decoder;
        state.counters["wall_s"] = busy.wall;
        state.counters["bounds"] = busy.wall / bound;
        state.counters["held_up_s"] = busy.heldUp;
        state.counters["decoder_s"] = busy.decoder;
        if (busy.image.width() != side) {
            // Refused at four bounds is the ceiling a starved read keeps, and
            // at its processor limit the decoder's own time was up: the
            // machine's to judge. Refused for its time before either, it was
            // the machine's load that was counted against it.
            const double limit = io::decoderLimits().cpuSeconds;
            std::string said = "refused: " + busy.why;
            if (io::tookTooLong(busy.why) && busy.wall >= 3.9 * bound)
                said = "refused at four bounds: " + busy.why;
            else if (io::tookTooLong(busy.why) && busy.decoder >= limit)
                said = "refused at its processor limit: " + busy.why;
            else if (io::tookTooLong(busy.why))
                said = "refused for the machine's load before four bounds, under its processor limit";
            state.SkipWithError(said.c_str());
            break;
        }
    }
    io::setDecoderProgram("");
    state.SetLabel(std::to_string(side) + "² beside " + std::to_string(loops) + " loops");
}

void busyArguments(benchmark::internal::Benchmark* b) {
    int side = 2000, loops = 4;
    if (const char* asked = std::getenv("KADRIX_BENCH_BUSY")) std::sscanf(asked, "%d %d", &side, &loops);
    b->Args({side, loops});
}

BENCHMARK(BM_GreyJpegBesideBusyLoops)
    ->Apply(busyArguments)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The decoder's own limits, as a user's open has them.
    io::setDecoderLimits({});
    return runApplicationBenchmarks(argc, argv, "kadrix-bench-busy");
}
