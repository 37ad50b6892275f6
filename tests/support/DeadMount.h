#pragma once
// A file system that does not answer at all, as a network share whose
// server has stopped: a FUSE mount whose server never reads its device, so
// every question the kernel would put to it (a look at its root, a name in
// it, an open) holds the caller until release(), and then fails. Unlike
// HeldOpens, a mere lstat of the mount point waits too. Needs root, and a
// mount namespace of the caller's own (the mount is left to it).
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class DeadMount {
public:
    explicit DeadMount(const std::string& folder) {
        device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (device_ < 0) return;
        const std::string options = "fd=" + std::to_string(device_) + ",rootmode=40000,user_id=0,group_id=0";
        mounted_ = ::mount("kadrix-test", folder.c_str(), "fuse", 0, options.c_str()) == 0;
    }
    ~DeadMount() { release(); }
    DeadMount(const DeadMount&) = delete;
    DeadMount& operator=(const DeadMount&) = delete;

    bool mounted() const { return mounted_; }
    // The server goes away: every question held, and every later one, fails
    // at once.
    void release() {
        if (device_ >= 0) ::close(device_);
        device_ = -1;
    }

private:
    int device_ = -1;
    bool mounted_ = false;
};

}  // namespace testsupport
