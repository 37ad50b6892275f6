#include <algorithm>
#include <cstdint>
#include <vector>

#include "kit/image/ImageDecode.h"
#include "kit/image/PictureReaders.h"

namespace kit::ImageIO::detail {

namespace {

// LZW codes are at most 12 bits: 4096 of them.
constexpr int kMostCodes = 4096;

// The bytes of a GIF, read in order; past the end every read fails.
class GifBytes {
public:
    explicit GifBytes(const QByteArray& d)
        : d_(reinterpret_cast<const uint8_t*>(d.constData())), n_(d.size()) {}
    bool has(qsizetype k) const { return k <= n_ - at_; }
    uint8_t u8() { return at_ < n_ ? d_[at_++] : (at_ = n_ + 1, 0); }
    uint32_t u16() {
        const uint32_t lo = u8();
        return lo | (uint32_t(u8()) << 8);
    }
    void skip(qsizetype k) { at_ = has(k) ? at_ + k : n_ + 1; }
    bool over() const { return at_ > n_; }
    const uint8_t* here() const { return d_ + at_; }
    // Past sub-blocks to the empty one that ends them.
    void skipSubBlocks() {
        while (!over())
            if (const uint8_t n = u8(); n == 0)
                return;
            else
                skip(n);
    }

private:
    const uint8_t* d_;
    qsizetype n_, at_ = 0;
};

// The bits of a frame's sub-blocks, taken least significant first.
class CodeReader {
public:
    explicit CodeReader(GifBytes& in) : in_(in) {}
    // The next code of `width` bits; -1 where the data ends.
    int next(int width) {
        while (held_ < width) {
            if (left_ == 0) {
                if (ended_ || in_.over()) return -1;
                left_ = in_.u8();
                if (left_ == 0 || in_.over()) {
                    ended_ = true;
                    return -1;
                }
            }
            const uint8_t b = in_.u8();
            if (in_.over()) return -1;
            --left_;
            bits_ |= uint32_t(b) << held_;
            held_ += 8;
        }
        const int code = int(bits_ & ((1u << width) - 1));
        bits_ >>= width;
        held_ -= width;
        return code;
    }

private:
    GifBytes& in_;
    uint32_t bits_ = 0;
    int held_ = 0;
    int left_ = 0;  // in the sub-block under way
    bool ended_ = false;
};

struct FrameHead {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    const uint8_t* table = nullptr;  // its own colours, or the screen's
    int colours = 0;
    int transparent = -1;
};

// Where a frame's pixels go: the part of it that lies on the picture, its
// rows in the order the data gives them (an interlaced frame in four
// passes: every eighth row from row 0, every eighth from 4, every fourth
// from 2, every second from 1).
class FramePainter {
public:
    FramePainter(const FrameHead& f, QImage& img, const QRgb* colours)
        : f_(f), img_(img), colours_(colours), shownCols_(std::clamp(img.width() - f.left, 0, f.width)) {}

    long long pixels() const { return static_cast<long long>(f_.width) * f_.height; }
    long long painted() const { return at_; }
    bool full() const { return at_ >= pixels(); }

    // The next pixels: the string of `n` whose last index is `last` and
    // whose earlier ones `prefix` chains back from it, cut where the frame
    // is full. A string that lies wholly off the picture is passed over
    // without being walked.
    void paint(int last, int n, const uint16_t* prefix, const uint16_t* suffix) {
        const int shown = int(std::min<long long>(n, pixels() - at_));
        if (shown <= 0) return;
        const long long from = at_;
        at_ += shown;
        if (!touchesPicture(from, shown)) return;
        int code = last;
        for (int k = n; k > shown; --k) code = prefix[code];  // the part past the frame's end
        for (long long p = from + shown - 1; p >= from; --p) {
            put(p, suffix[code]);
            code = prefix[code];
        }
    }

private:
    int rowOf(long long i) const {
        if (!f_.interlaced) return int(i);
        const int h = f_.height;
        const int pass1 = (h + 7) / 8, pass2 = (h + 3) / 8, pass3 = (h + 1) / 4;
        if (i < pass1) return int(i) * 8;
        if ((i -= pass1) < pass2) return int(i) * 8 + 4;
        if ((i -= pass2) < pass3) return int(i) * 4 + 2;
        return int(i - pass3) * 2 + 1;
    }
    bool rowShown(int row) const { return f_.top + row < img_.height(); }

    bool touchesPicture(long long from, int n) const {
        if (shownCols_ == 0) return false;
        const long long firstRow = from / f_.width, lastRow = (from + n - 1) / f_.width;
        if (firstRow != lastRow) return true;  // across rows: walked, each pixel judged
        return from % f_.width < shownCols_ && rowShown(rowOf(firstRow));
    }

    void put(long long p, uint16_t index) {
        const int col = int(p % f_.width), row = rowOf(p / f_.width);
        if (col >= shownCols_ || !rowShown(row)) return;
        reinterpret_cast<QRgb*>(img_.scanLine(f_.top + row))[f_.left + col] =
            index < 256 ? colours_[index] : 0;
    }

    const FrameHead& f_;
    QImage& img_;
    const QRgb* colours_;
    const int shownCols_;
    long long at_ = 0;  // pixels of the frame given so far
};

enum class Coded { ended, broken };

// The frame's LZW data, painted as it decodes, until the frame is full, its
// end code or the end of its data. Each code costs the same, a clear code
// too, and a string is walked only where it lands on the picture: the work
// is bounded by the bytes and the pixels shown. A code the table does not
// hold yet breaks the data.
Coded decodeFrame(GifBytes& in, int minCodeSize, FramePainter& painter) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    // Each code's string: the code before its last index, that index, its
    // first index and its length.
    uint16_t prefix[kMostCodes], suffix[kMostCodes], first[kMostCodes], length[kMostCodes];
    for (int i = 0; i < clear; ++i) prefix[i] = 0, suffix[i] = first[i] = uint16_t(i), length[i] = 1;
    CodeReader codes(in);
    // The width grows as the codes read since the last clear (the first
    // one too) pass a power of two, as writers and other readers count
    // them; for the least code size of 1 this is one code sooner than the
    // table's own growth.
    int width = minCodeSize + 1, next = clear + 2, counted = clear + 2, previous = -1;
    while (!painter.full()) {
        const int code = codes.next(width);
        if (code < 0 || code == end) return Coded::ended;
        if (code == clear) {
            width = minCodeSize + 1, next = counted = clear + 2, previous = -1;
            continue;
        }
        if (counted <= kMostCodes && ++counted > (1 << width) && width < 12) ++width;
        if (previous < 0) {
            if (code >= clear) return Coded::broken;
            painter.paint(code, 1, prefix, suffix);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= kMostCodes)) return Coded::broken;
        if (next < kMostCodes) {
            // The previous string and the first index of this one (of the
            // previous one, for a code that names the string it adds).
            prefix[next] = uint16_t(previous);
            suffix[next] = first[code == next ? previous : code];
            first[next] = first[previous];
            length[next] = uint16_t(length[previous] + 1);
            ++next;
        }
        painter.paint(code, length[code], prefix, suffix);
        previous = code;
    }
    return Coded::ended;
}

}  // namespace

// The first frame on its logical screen, every pixel written: the screen
// around a smaller frame takes the global table's background colour, or is
// transparent when the frame has a transparent colour (the toolkit's reader
// took the background from a local table it had not read yet). A frame's
// pixels off the screen are not shown; a screen of no width or height takes
// the first frame's extent. Minimum code sizes up to 11 are read, as other
// readers read them. A frame that paints nothing, or whose codes break, is
// refused as damaged; one whose data ends early leaves the rest of it on the
// background, as other readers leave it.
QImage readGIF(const QByteArray& data, std::string* error, const PlacePixels& place) {
    const auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return QImage();
    };
    GifBytes in(data);
    in.skip(6);  // the signature, checked before
    const long long screenWidth = in.u16(), screenHeight = in.u16();
    const uint8_t screenFlags = in.u8(), backgroundIndex = in.u8();
    in.skip(1);  // aspect
    const uint8_t* global = nullptr;
    int globalColours = 0;
    if (screenFlags & 0x80) {
        globalColours = 2 << (screenFlags & 7);
        global = in.here();
        in.skip(3 * globalColours);
    }

    FrameHead f;
    for (;;) {
        if (in.over()) return fail(kNotAnImage);
        const uint8_t kind = in.u8();
        if (kind == 0x2C) break;
        if (kind != 0x21) return fail(kNotAnImage);  // the trailer, or no block: no frame
        // A graphic control block before the frame says its transparent colour.
        if (in.u8() == 0xF9 && in.has(5) && in.here()[0] >= 4)
            f.transparent = (in.here()[1] & 1) ? in.here()[4] : -1;
        in.skipSubBlocks();
    }
    f.left = int(in.u16()), f.top = int(in.u16()), f.width = int(in.u16()), f.height = int(in.u16());
    const uint8_t frameFlags = in.u8();
    f.interlaced = frameFlags & 0x40;
    f.table = global, f.colours = globalColours;
    if (frameFlags & 0x80) {
        f.colours = 2 << (frameFlags & 7);
        f.table = in.here();
        in.skip(3 * f.colours);
    }
    const int minCodeSize = in.u8();
    if (in.over() || f.width == 0 || f.height == 0 || minCodeSize < 1 || minCodeSize > 11)
        return fail(kNotAnImage);

    const bool noScreen = screenWidth == 0 || screenHeight == 0;
    const long long width = noScreen ? std::max<long long>(screenWidth, f.left + f.width) : screenWidth,
                    height = noScreen ? std::max<long long>(screenHeight, f.top + f.height) : screenHeight;
    if (abovePixelCap(width, height)) return fail(tooLarge(width, height));

    QRgb background = 0;
    if (f.transparent < 0 && global && backgroundIndex < globalColours)
        background = qRgb(global[3 * backgroundIndex], global[3 * backgroundIndex + 1],
                          global[3 * backgroundIndex + 2]);
    // An index beyond the table, and the transparent one, leave a pixel transparent.
    QRgb colours[256] = {};
    for (int i = 0; i < f.colours; ++i)
        if (i != f.transparent) colours[i] = qRgb(f.table[3 * i], f.table[3 * i + 1], f.table[3 * i + 2]);

    QImage img = pixelsFor(QSize(int(width), int(height)), place);
    if (img.isNull()) return fail(kTooHungry);
    img.fill(background);
    FramePainter painter(f, img, colours);
    if (decodeFrame(in, minCodeSize, painter) == Coded::broken || painter.painted() == 0)
        return fail(kNotAnImage);
    return img;
}

}  // namespace kit::ImageIO::detail
