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
// from 2, every second from 1). The row under way and its place on the
// picture are kept as the pixels come, so a string within a row is written
// straight into it.
class FramePainter {
public:
    // `colours` holds an entry for every index a code can give (those past
    // the frame's table transparent).
    FramePainter(const FrameHead& f, QImage& img, const QRgb* colours)
        : f_(f),
          colours_(colours),
          bits_(img.bits()),
          rowBytes_(img.bytesPerLine()),
          shownCols_(std::clamp(img.width() - f.left, 0, f.width)) {
        // The frame's rows, in the data's order, that land on the picture:
        // in each pass, those above the picture's bottom edge.
        const int shownRows = std::clamp(img.height() - f.top, 0, f.height);
        long long at = 0;
        for (int k = 0; k < (f.interlaced ? 4 : 1); ++k) {
            const int start = f.interlaced ? kPassStart[k] : 0, step = f.interlaced ? kPassStep[k] : 1;
            const auto rowsBelow = [&](int end) { return end > start ? (end - start + step - 1) / step : 0; };
            shownSpans_[k] = {at, at + rowsBelow(shownRows)};
            at += rowsBelow(f.height);
        }
        line_ = rowOnPicture(0);
    }

    long long pixels() const { return static_cast<long long>(f_.width) * f_.height; }
    long long painted() const { return at_; }
    bool full() const { return at_ >= pixels(); }

    // The next pixels: the string of `n` whose last index is `last` and
    // whose earlier ones `prefix` chains back from it, cut where the frame
    // is full. A string is walked back from its end only as far as it lands
    // on the picture; one that lies wholly off it is passed over.
    void paint(int last, int n, const uint16_t* prefix, const uint16_t* suffix) {
        const int shown = int(std::min<long long>(n, pixels() - at_));
        if (shown <= 0) return;
        const long long from = at_, row = row_;
        const int col = col_;
        QRgb* const line = line_;
        advance(shown);
        if (col + shown <= f_.width) {  // within its row
            if (!line || col >= shownCols_) return;
            int code = last;
            for (int k = n; k > shown; --k) code = prefix[code];  // the part past the frame's end
            int x = col + shown - 1;
            for (; x >= shownCols_; --x) code = prefix[code];  // the part past the picture's edge
            for (;; --x) {
                line[x] = colours_[suffix[code]];
                if (x == col) return;
                code = prefix[code];
            }
        }
        if (meetsPicture(from, shown))
            paintAcrossRows(last, n, shown, from, row + (col + shown - 1) / f_.width,
                            int((col + shown - 1) % f_.width), prefix, suffix);
    }

private:
    static constexpr int kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};

    // Past `n` pixels: the row under way, its column and its place.
    void advance(int n) {
        at_ += n;
        col_ += n;
        if (col_ < f_.width) return;
        row_ += col_ / f_.width;
        col_ %= f_.width;
        line_ = rowOnPicture(row_);
    }

    // A string across rows, its last pixel at `endRow`, `endCol`: each row
    // it covers taken once, those before the first that lands on the
    // picture not walked.
    void paintAcrossRows(int last, int n, int shown, long long from, long long endRow, int endCol,
                         const uint16_t* prefix, const uint16_t* suffix) {
        int code = last;
        for (int k = n; k > shown; --k) code = prefix[code];  // the part past the frame's end
        long long row = endRow;
        int col = endCol;
        QRgb* line = rowOnPicture(row);
        for (int k = shown; k > 0; --k) {
            if (line && col < shownCols_) line[col] = colours_[suffix[code]];
            code = prefix[code];
            if (--col < 0) {
                if (k == 1 || !meetsPicture(from, k - 1)) return;
                col = f_.width - 1;
                line = rowOnPicture(--row);
            }
        }
    }

    // The picture's pixels of the frame's `i`-th row in the data's order,
    // from the frame's left edge; null when the row lies off the picture.
    QRgb* rowOnPicture(long long i) const {
        for (int k = 0; k < 4; ++k)
            if (i >= shownSpans_[k].first && i < shownSpans_[k].second) {
                const long long j = i - shownSpans_[k].first;
                const long long row = f_.interlaced ? kPassStart[k] + j * kPassStep[k] : j;
                return reinterpret_cast<QRgb*>(bits_ + (f_.top + row) * rowBytes_) + f_.left;
            }
        return nullptr;
    }
    // Whether the rows `first` to `last` (in the data's order) hold one that
    // lands on the picture.
    bool rowsShown(long long first, long long last) const {
        for (const auto& [begin, end] : shownSpans_)
            if (std::max(first, begin) < std::min(last + 1, end)) return true;
        return false;
    }
    // Whether the `n` pixels from `from` meet the picture: in the first row
    // from its column on, in each later row from its left edge.
    bool meetsPicture(long long from, int n) const {
        if (shownCols_ == 0) return false;
        const long long firstRow = from / f_.width, lastRow = (from + n - 1) / f_.width;
        if (from % f_.width < shownCols_ && rowsShown(firstRow, firstRow)) return true;
        return lastRow > firstRow && rowsShown(firstRow + 1, lastRow);
    }

    const FrameHead& f_;
    const QRgb* colours_;
    uchar* const bits_;
    const qsizetype rowBytes_;
    const int shownCols_;
    // Per pass, the rows (counted in the data's order) that land on the
    // picture; only the first for a frame that is not interlaced.
    std::pair<long long, long long> shownSpans_[4] = {};
    long long at_ = 0;   // pixels of the frame given so far
    long long row_ = 0;  // where the next one goes
    int col_ = 0;
    QRgb* line_ = nullptr;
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
// the first frame's extent. Minimum code sizes from 0 to 11 are read, as
// other readers read them (0 as 1, with a table of one index). A frame that paints nothing, or whose codes
// break, is refused as damaged; one whose data ends early leaves the rest of it on the background, as other
// readers leave it.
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
    if (in.over() || f.width == 0 || f.height == 0 || minCodeSize > 11) return fail(kNotAnImage);

    const bool noScreen = screenWidth == 0 || screenHeight == 0;
    const long long width = noScreen ? std::max<long long>(screenWidth, f.left + f.width) : screenWidth,
                    height = noScreen ? std::max<long long>(screenHeight, f.top + f.height) : screenHeight;
    if (abovePixelCap(width, height)) return fail(tooLarge(width, height));

    QRgb background = 0;
    if (f.transparent < 0 && global && backgroundIndex < globalColours)
        background = qRgb(global[3 * backgroundIndex], global[3 * backgroundIndex + 1],
                          global[3 * backgroundIndex + 2]);
    // An index beyond the table, and the transparent one, leave a pixel transparent.
    QRgb colours[kMostCodes] = {};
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
