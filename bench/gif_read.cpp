// The program's own GIF reader beside the toolkit's, on the same bytes:
// screens (bench/ScreenPictures.h) at 1080p and 4K saved as GIF, one frame,
// and a 640 × 480 animation of 100 frames (of which the first is shown), read
// in turn by each, rounds of both.
//   GifRead/<screen>/<size>   read as the decoder reads it (the checks and
//                             the program's reader), and by the toolkit's
//                             reader alone
//   GifRead/<screen>/animation
// Counters: cpu_ms and toolkit_ms, the thread's processor time of one read,
// the median of the rounds; ratio, the first over the second. Above 1.2 the
// benchmark fails, as it does when the two readers' pixels differ. A smoke
// run reads the text screen alone.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "BenchSupport.h"
#include "ScreenPictures.h"
#include "kit/image/ImageDecode.h"
#include "kit/image/ImageIO.h"

namespace {

constexpr int kRounds = 7;
constexpr double kMostRatio = 1.2;

double threadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Whether the two readers gave the same picture: the toolkit's pixels
// premultiplied, as the program's are.
bool samePixels(const QImage& ours, QImage toolkit) {
    toolkit.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (ours.size() != toolkit.size()) return false;
    for (int y = 0; y < ours.height(); ++y)
        if (!std::equal(ours.constScanLine(y), ours.constScanLine(y) + size_t(ours.width()) * 4,
                        toolkit.constScanLine(y)))
            return false;
    return true;
}

// A GIF of `frames` frames, each the screen's: its one frame's blocks (a
// colour table and data of their own) written again and again, as a
// recording of a screen that barely changes holds them. Empty when the
// GIF is not laid out as the program writes it: its head (13 bytes, no
// colour table), the loop count's block (19), the frame, the trailer.
QByteArray animated(const kit::ImageIO::Bytes& gif, int frames) {
    constexpr qsizetype kBeforeFrame = 13 + 19;
    const QByteArray one(reinterpret_cast<const char*>(gif.data()), qsizetype(gif.size()));
    if (one.size() < kBeforeFrame + 2 || one[kBeforeFrame] != '\x21' || !one.endsWith(';')) return {};
    QByteArray out = one.left(kBeforeFrame);
    const QByteArray frame = one.mid(kBeforeFrame, one.size() - kBeforeFrame - 1);
    for (int i = 0; i < frames; ++i) out += frame;
    return out + ';';
}

void BM_GifRead(benchmark::State& state, const screens::Kind& kind, int w, int h, int frames) {
    const kit::ImageIO::Bytes gif = kit::ImageIO::encodeGIF({kind.make(w, h)}, 0.1);
    if (gif.empty()) return state.SkipWithError("the screen could not be saved as GIF");
    QByteArray bytes = animated(gif, frames);
    if (bytes.isEmpty()) return state.SkipWithError("the GIF is not laid out as the animation needs");
    std::vector<double> ours, toolkits;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            std::string error;
            const double t0 = threadCpuMs();
            const QImage read = kit::ImageIO::detail::decode(bytes, &error);
            const double t1 = threadCpuMs();
            QBuffer buf(&bytes);
            buf.open(QIODevice::ReadOnly);
            QImage toolkit;
            QImageReader(&buf, "gif").read(&toolkit);
            toolkits.push_back(threadCpuMs() - t1);
            ours.push_back(t1 - t0);
            if (read.width() != w) return state.SkipWithError(("the picture did not open: " + error).c_str());
            if (i == 0 && !samePixels(read, toolkit))
                return state.SkipWithError("the toolkit's reader gave other pixels");
        }
    }
    const double ratio = median(ours) / median(toolkits);
    state.counters["cpu_ms"] = median(ours);
    state.counters["toolkit_ms"] = median(toolkits);
    state.counters["ratio"] = ratio;
    state.counters["file_KB"] = double(bytes.size()) / 1024;
    if (ratio > kMostRatio)
        state.SkipWithError(("the reader takes " + std::to_string(ratio) + " times the toolkit's").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = smokeRun(argc, argv);
    for (const auto& kind : screens::kKinds) {
        const std::string name = kind.name;
        if (name != "text" && (smoke || (name != "photo" && name != "flat"))) continue;
        for (const auto& [size, w, h, frames] :
             {std::tuple{"1080p", 1920, 1080, 1}, {"4K", 3840, 2160, 1}, {"animation", 640, 480, 100}}) {
            const int width = w, height = h, count = frames;
            benchmark::RegisterBenchmark(("GifRead/" + name + "/" + size).c_str(),
                                         [&kind, width, height, count](benchmark::State& state) {
                                             BM_GifRead(state, kind, width, height, count);
                                         })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return runApplicationBenchmarks(argc, argv);
}
