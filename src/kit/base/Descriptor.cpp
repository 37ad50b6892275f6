/*
 * Moves and resets for the Descriptor holder, a write loop that retries on EINTR, and two makers
 * of memory files: one filled from a buffer, one copied from another descriptor in 1 MiB pieces
 * with a size cap and a cancel check. Every failure returns an empty Descriptor, so the half-made
 * file is closed as it goes.
 */
#include "kit/base/Descriptor.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace kit {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void Descriptor::reset(int fd) {
    // Resetting to the number already held must not close it, or the holder would keep a closed
    // descriptor.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

int Descriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool writeAll(int fd, const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        // A write that takes nothing would loop forever, so it counts as EIO.
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

Descriptor memoryFileWith(const char* name, const void* bytes, size_t n) {
    Descriptor file(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.valid() || !writeAll(file.get(), bytes, n)) return {};
    return file;
}

Descriptor memoryFileOf(const char* name, int from, size_t most, const std::function<bool()>& goOn) {
    Descriptor file(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.valid()) return {};
    std::vector<uint8_t> piece(size_t(1) << 20);
    size_t at = 0;
    for (;;) {
        // pread reads at `at` from offset 0 and leaves the source's own file offset untouched.
        const ssize_t n = ::pread(from, piece.data(), piece.size(), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) return file;
        at += size_t(n);
        // Counted before the piece is written: with `most` at 1 MiB, a file of 1 MiB plus one byte
        // fails on its second, one-byte piece.
        if (at > most) {
            errno = EFBIG;
            return {};
        }
        if (!writeAll(file.get(), piece.data(), size_t(n))) return {};
        // Asked only after a piece is written, so the first piece is always copied.
        if (!goOn()) {
            errno = ECANCELED;
            return {};
        }
    }
}

}  // namespace kit
