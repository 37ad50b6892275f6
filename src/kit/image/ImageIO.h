#pragma once
// Decoding and encoding of image files. Every failure is an empty result
// (null image, empty bytes, false); malformed input never crashes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/base/Image.h"
#include "kit/base/OpenInTime.h"

namespace kit {

namespace ImageIO {

using Bytes = std::vector<uint8_t>;
// PNG text chunks: keyword → text (Latin-1 keywords, UTF-8 texts).
using TextChunks = std::map<std::string, std::string>;

// The most pixels a decoded file may have: 256 megapixels, 1 GiB at 4 bytes
// a pixel. A few kilobytes of GIF or JPEG can claim gigapixels; opening,
// dropping and pasting files all stop here. Captures made in memory are not
// files and are not held to it.
constexpr long long kMaxDecodedPixels = 256LL * 1024 * 1024;
// The decoder's allocation limit in megabytes: the pixels at the cap, so a
// file whose header understates its size still cannot take more.
constexpr int kAllocationLimitMB = int(kMaxDecodedPixels * 4 / (1024 * 1024));
// The largest image file read: the pixels at the cap uncompressed, with room
// for headers. Anything larger cannot decode within the cap.
constexpr size_t kMaxImageFileBytes = size_t(kMaxDecodedPixels) * 4 + (size_t(16) << 20);

// Any image format the platform reads (PNG, JPEG, GIF first frame, BMP, …).
// The result carries `scale`. A file that is too large, incomplete (cut off
// before its end) or not an image gives a null image, and `error` (when
// given) says which in a sentence for the user.
//
// A picture from outside the program (a file, dropped or pasted bytes) may
// be built to cost any time and memory to decode, whatever its header
// says. Its header is checked here, the quick first refusal; the decoding
// runs in the decoder program `kadrix-decode` beside this one, with limits
// on its processor time and memory and no way to write files or reach the
// network. A decoder that fails, or runs out of time or memory, is a
// refusal like any other, told in this program's words, never the
// decoder's. One that dies by a signal other than its limits is logged on
// standard error as "decoder crashed: SIGNAME (description) on FILE". On the thread of the application's
// event loop that loop goes on while the decoder works.
//
// A file's folder may not answer, as a network folder whose server stopped
// does. Read on the thread of the event loop, a file is opened, and its head
// checked, on a thread of its own (kit/base/OpenInTime.h), and the whole
// read, the open's wait and the decoder's, is given up after one decode's
// time (decodeTimeLimit(), later by its decoder's wait for a processor:
// boundEnd()), saying why: the folder did not answer in time, or too many
// opens on such folders are held already.
Image decode(const Bytes& data, double scale = 1.0, std::string* error = nullptr);
Image read(const std::string& path, double scale = 1.0, std::string* error = nullptr);

namespace detail {
struct ReadHandleAccess;
}
// A read its caller may give up while it waits (a quick look closed, or
// moved on to another picture): abandon() ends its wait for the file's
// folder or its decoder at once, and the read then ends as one the way out
// ended does (wasCancelled). For one read, or reads made one after another,
// every one of which abandon() ends; abandon() from any thread.
class ReadHandle {
public:
    void abandon();
    // How long the decoders of this handle's reads, the one running too,
    // were held up waiting for a processor that other work held: the wall
    // time their threads together waited, by the kernel's count of each
    // (zero where it keeps none). Any thread.
    std::chrono::nanoseconds queued() const;
    // Why its read, given up at its bound, took too long: the sentence for a
    // file that had not answered (its open, or the look at its head), or for
    // a picture that took too long to decode. Any thread.
    std::string whyTooLong() const;

private:
    friend struct detail::ReadHandleAccess;
    int decoder_ = 0;  // these four under the lock of the running decoders
    bool abandoned_ = false;
    bool fileAnswered_ = false;                 // the file now read is open and its head looked at
    std::chrono::nanoseconds queuedBefore_{0};  // of its decoders that have ended
    files::OpenStop open_;
};
// When a read's bound ends: `until`, the end of a `bound` long, moved later
// by the time the decoders of `handle` (when given) waited for a processor.
// A busy machine's other work is no cost of the picture's, and a bound
// counts what is stuck (the decoder's own processor time, its time blocked);
// moved by three bounds at most, so a starved read still ends by four.
std::chrono::steady_clock::time_point boundEnd(std::chrono::steady_clock::time_point until,
                                               std::chrono::steady_clock::duration bound,
                                               const ReadHandle* handle);
// The same for a time `queued` counted already: `until` later by it, by
// three times `bound` at most.
std::chrono::steady_clock::time_point boundEnd(std::chrono::steady_clock::time_point until,
                                               std::chrono::steady_clock::duration bound,
                                               std::chrono::nanoseconds queued);
// read(), which `handle` can give up.
Image read(const std::string& path, double scale, std::string* error, ReadHandle& handle);
// read() of a file Kadrix wrote itself (a capture's temporary file, a save,
// a backdrop it stored): opened on the caller's thread, never counted with
// the opens of files someone named, so folders that do not answer cannot
// refuse it; checked and decoded as any picture, given up by `handle` when
// given.
Image readOwn(const std::string& path, double scale = 1.0, std::string* error = nullptr,
              ReadHandle* handle = nullptr);
// read() given up at `until` (its decoder's wait at boundEnd() of it), or
// by `handle`, on any thread: files tried one after another (those another
// program lists) share one wait and one handle.
Image readBy(const std::string& path, std::chrono::steady_clock::time_point until, double scale = 1.0,
             std::string* error = nullptr, ReadHandle* handle = nullptr);
// The reads above begun now and answered later: the open, its checks and
// the decoder's wait run on a thread of their own, and `done` runs on the
// main thread with the picture, or a null one and the sentence why, on a
// later turn of the event loop (never inside the caller's frame). Each read
// counts its own bound only: readThen() the one of a file someone named,
// readOwnThen() one decode's time of its own, which no folder's held opens
// count against. `done` does not run once Kadrix is ending; `handle` (when
// given) gives the read up as abandon() does. Main thread only.
using ReadDone = std::function<void(const Image& image, const std::string& error)>;
void readThen(const std::string& path, double scale, std::shared_ptr<ReadHandle> handle, ReadDone done);
void readOwnThen(const std::string& path, double scale, ReadDone done);
// The same checks and limit, decoded straight to at most maxSide pixels on
// the longer side (never enlarged), without the full-size pixels where the
// format allows; `originalSize` receives the file's own pixel size.
Image readScaled(const std::string& path, int maxSide, std::string* error = nullptr,
                 Size* originalSize = nullptr);
// Whether a read gave up because the application is ending (the wait of the
// main thread ends at once then): no refusal to tell the user of, and
// nothing more to do with it.
bool wasCancelled(const std::string& error);
// Whether a read was given up at its bound: the file's folder did not
// answer, or the decoder ran out of time.
bool tookTooLong(const std::string& error);
// Of those, whether it was the file that did not answer in time.
bool fileDidNotAnswer(const std::string& error);
// Whether a read refused the file for its bytes: cut off before its format's
// end, or no picture (damaged). Not for a file that could not be opened or a
// decoder that could not be run.
bool refusedForItsBytes(const std::string& error);
// decode() of the bytes in a memory file (which it seals) or an open regular
// file, waiting for the decoder no later than `until` (boundEnd() of it, by
// the queue of `handle`'s decoders): pictures tried one after another share
// one wait and one handle.
Image decodeHeld(int memoryFile, std::chrono::steady_clock::time_point until, double scale = 1.0,
                 std::string* error = nullptr, ReadHandle* handle = nullptr);
// read(), with the picture's texts (bounded in total).
Image readWithTexts(const std::string& path, TextChunks& texts, std::string* error = nullptr);
// decode() in this process: for bytes this program made itself. maxSide > 0
// decodes as readScaled() does.
Image decodeInProcess(const Bytes& data, double scale = 1.0, std::string* error = nullptr, int maxSide = 0);

// The decoder program's limits: processor seconds (the wait for it ends
// half as long again later, and a second, not counting its time waiting for
// a processor: boundEnd()) and bytes of data it may hold: two pictures at
// the cap, and room for the decoder's own.
struct DecoderLimits {
    int cpuSeconds = 20;
    long long memoryBytes = kMaxDecodedPixels * 4 * 2 + (512LL << 20);
};
void setDecoderLimits(const DecoderLimits& limits);
// The longest a decode waits for the decoder program, from its start, on a
// machine that keeps it waiting for no processor.
std::chrono::milliseconds decodeTimeLimit();
DecoderLimits decoderLimits();
// Another decoder program in place of the one beside this program (tests
// of a decoder that fails); empty for the one beside it.
void setDecoderProgram(const std::string& path);

// The checks read() makes before decoding, alone: the file's head and (for a
// PNG) its chunk lengths, reading no more. Empty when they pass, otherwise
// the sentence read() gives. A head of a format they do not know, which
// read() leaves to the decoder, passes unless it is plain text of no format
// written as text. For readers of image files that need more than pixels
// (another program's thumbnails, with their texts) and for asking without
// a decoder (a menu).
std::string refusalOf(const std::string& path);
// Pixel size: from the header where this program's own checks read it (a
// PNG's as declared, even above the cap), otherwise from the decoder
// program; (0,0) when unreadable or refused.
Size pixelSize(const std::string& path);
// The file name extensions of every format `decode` reads, lower case,
// without the dot ("png", "jpg", "jpeg", …).
std::vector<std::string> readableExtensions();

// PNG with optional text chunks and the image's scale as its resolution
// (72 dpi × scale); empty on failure.
Bytes encodePNG(const Image& image, const TextChunks& text = {});
// JPEG at quality 0…1 (clamped). JPEG has no alpha: translucent pixels
// keep their premultiplied colour, which reads as lying over black.
Bytes encodeJPEG(const Image& image, double quality);

// An animated GIF of frames of one size, each shown `delaySeconds`, looping
// `loopCount` times (0: forever). Each frame gets its own palette of up to
// 256 colours (dithered); pixels less than half opaque become transparent.
// Empty when there are no frames, their sizes differ, or encoding fails.
Bytes encodeGIF(const std::vector<Image>& frames, double delaySeconds, int loopCount = 0);

// Text chunks of PNG data or a PNG file (tEXt, zTXt, iTXt), read by this
// program's own chunk reader after the checks; empty when none, not a PNG or
// refused.
TextChunks pngText(const Bytes& data);
TextChunks readPNGText(const std::string& path);

}  // namespace ImageIO

}  // namespace kit
