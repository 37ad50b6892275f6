// Single instance: a second process hands its URLs to the first over the
// per-user socket. The second process is this test program run again with
// one test selected.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "kit/base/UrlEvents.h"

using namespace kit;

TEST(UrlEvents, FindsKadrixUrlsAmongArguments) {
    auto urls = UrlEvents::urlsInArguments(
        {"/usr/bin/kadrix", "KADRIX://grab/area", "kadrix:", "file.png", "kadrix://show?x=1"});
    EXPECT_EQ(urls, (std::vector<std::string>{"KADRIX://grab/area", "kadrix://show?x=1"}));
}

// Runs only as the child of the test below.
TEST(UrlEventsChild, Forward) {
    // Only runChild and the busy-instance test below set this variable. In an ordinary run of the
    // whole suite it is absent, so this test skips and never claims the socket by itself.
    const char* url = std::getenv("KADRIX_URL_CHILD");
    if (!url) GTEST_SKIP() << "runs as a child process only";
    std::vector<std::string> msgs;
    if (*url) msgs.push_back(url);
    auto role = UrlEvents::claimSingleInstance(msgs);
    // A failed expectation makes this child process exit non-zero, and that exit code is what the
    // parent tests compare with 0.
    EXPECT_EQ(role, UrlEvents::Role::Forwarded);
}

namespace {

// Runs this same test binary, filtered to UrlEventsChild.Forward, with the URL passed through the
// environment. It returns the child's exit code, or -1 when the child did not exit normally.
int runChild(const std::string& url) {
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("KADRIX_URL_CHILD", QString::fromStdString(url));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UrlEventsChild.Forward"});
    // The parent must keep its loop turning to accept the connection.
    QElapsedTimer t;
    t.start();
    // waitForFinished alone would block this process's event loop, and then the primary instance
    // could never accept the child's connection. So the loop alternates 50 ms of event processing
    // with a 20 ms wait, giving up after 20 seconds.
    while (child.state() != QProcess::NotRunning && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        child.waitForFinished(20);
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// Turns the event loop in 20 ms slices until done() holds or 5 seconds pass. It does not fail by
// itself: a timeout shows up as a mismatch in the caller's next EXPECT.
void pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

TEST(UrlEvents, ASecondLaunchForwardsItsUrlsToTheFirst) {
    // This process becomes the primary instance, so every child started below must find it and
    // forward to it.
    ASSERT_EQ(UrlEvents::claimSingleInstance({}), UrlEvents::Role::Primary);
    std::vector<std::string> got;
    EXPECT_EQ(runChild("kadrix://grab/area?then=copy"), 0);
    EXPECT_EQ(runChild(""), 0);
    // URLs that came before the handler are kept for it.
    UrlEvents::setHandler([&](const std::string& u) { got.push_back(u); });
    // The replayed URLs may come only while the event loop turns, so the test pumps until both are
    // in.
    pumpUntil([&] { return got.size() >= 2; });
    EXPECT_EQ(got, (std::vector<std::string>{"kadrix://grab/area?then=copy", "kadrix://show"}));
    UrlEvents::setHandler({});
    // Clearing the handler and releasing the instance frees the per-user socket, because each
    // later test asserts that it can claim Primary again.
    UrlEvents::release();
}

TEST(UrlEvents, FilesOfALaterLaunchReachTheFileHandler) {
    std::string home = std::getenv("KADRIX_HOME");
    // The space and the percent sign make the plain path differ from its file URL, where they are
    // written %20 and %25.
    std::string file = home + "/shot 1%.png";
    { std::ofstream(file) << "png"; }
    // Both the plain path and its file URL come back as the same path. A missing file and a
    // directory are kept too. The program path, the option and the kadrix URL are not returned.
    auto files = UrlEvents::filesInArguments(
        {"/opt/kadrix/kadrix", "--verbose", "kadrix://show", file,
         QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded).toStdString(),
         home + "/missing.png", home});
    // Handed over unlooked at, by path or URL: the running Kadrix judges them.
    EXPECT_EQ(files, (std::vector<std::string>{file, file, home + "/missing.png", home}));

    ASSERT_EQ(UrlEvents::claimSingleInstance({}), UrlEvents::Role::Primary);
    std::vector<std::string> urls, paths;
    UrlEvents::setHandler([&](const std::string& u) { urls.push_back(u); });
    // fileMessage gives the text a later launch sends for a file; the child forwards it as its
    // URL.
    EXPECT_EQ(runChild(UrlEvents::fileMessage(file)), 0);
    EXPECT_EQ(runChild("kadrix://ocr"), 0);
    // Only the URL handler is set, so the pump waits on the second message. The file message was
    // forwarded by the earlier child, before this one.
    pumpUntil([&] { return !urls.empty(); });
    // paths is checked right after this call with no pumping, so the held path must be delivered
    // during setFileHandler itself.
    UrlEvents::setFileHandler([&](const std::string& p) { paths.push_back(p); });
    EXPECT_EQ(paths, std::vector<std::string>{file}) << "kept until the handler came";
    EXPECT_EQ(urls, std::vector<std::string>{"kadrix://ocr"}) << "a file is no URL event";
    UrlEvents::setHandler({});
    UrlEvents::setFileHandler({});
    UrlEvents::release();
}

// An argument that holds a line break once arrived as two messages, the
// second a file that skipped the first launch's regular-file check (a FIFO
// named x.png then froze the instance in open()).
TEST(UrlEvents, OneArgumentWithALineBreakStaysOneLink) {
    // A FIFO is a name that open() would block on if the instance ever tried to read it as a file.
    const std::string fifo = std::string(std::getenv("KADRIX_HOME")) + "/x.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string argument = "kadrix://show\nfile://" + fifo;
    ASSERT_EQ(UrlEvents::claimSingleInstance({}), UrlEvents::Role::Primary);
    std::vector<std::string> urls, paths;
    UrlEvents::setHandler([&](const std::string& u) { urls.push_back(u); });
    UrlEvents::setFileHandler([&](const std::string& p) { paths.push_back(p); });
    // The whole string, line break included, goes to the child as one URL.
    EXPECT_EQ(runChild(argument), 0);
    pumpUntil([&] { return !urls.empty() || !paths.empty(); });
    // The test expects one URL with the line break written as %0A. If the break were left raw, the
    // socket's newline-separated messages would split it in two.
    EXPECT_EQ(urls, std::vector<std::string>{"kadrix://show%0Afile://" + fifo});
    EXPECT_TRUE(paths.empty()) << "no file came out of a link";
    UrlEvents::setHandler({});
    UrlEvents::setFileHandler({});
    UrlEvents::release();
    ::unlink(fifo.c_str());
}

TEST(UrlEvents, AnInstanceTooBusyToAnswerAtOnceGetsTheUrlOnlyOnce) {
    ASSERT_EQ(UrlEvents::claimSingleInstance({}), UrlEvents::Role::Primary);
    std::vector<std::string> got;
    UrlEvents::setHandler([&](const std::string& u) { got.push_back(u); });
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    // The child is started directly rather than through runChild, so that this process can block
    // before it turns its event loop.
    env.insert("KADRIX_URL_CHILD", "kadrix://grab/fullscreen?then=save");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UrlEventsChild.Forward"});
    // Waiting for the start makes sure the child is already trying to connect during the sleep.
    ASSERT_TRUE(child.waitForStarted(5000));
    // The main thread is busy (a save, say) for longer than a sender waits
    // for its first answer; the connection waits in the backlog meanwhile.
    ::sleep(3);
    // After the pause, this is the same wait as in runChild: the event loop keeps turning until
    // the child exits.
    QElapsedTimer t;
    t.start();
    while (child.state() != QProcess::NotRunning && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        child.waitForFinished(20);
    }
    pumpUntil([&] { return !got.empty(); });
    // Ten more turns after the first arrival give a second delivery of the same URL time to show
    // up. got must then hold the URL exactly once.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"kadrix://grab/fullscreen?then=save"}));
    UrlEvents::setHandler({});
    UrlEvents::release();
}

TEST(UrlEvents, JunkFromTheSocketIsDropped) {
    ASSERT_EQ(UrlEvents::claimSingleInstance({}), UrlEvents::Role::Primary);
    std::vector<std::string> got;
    UrlEvents::setHandler([&](const std::string& u) { got.push_back(u); });
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = UrlEvents::socketPath();
    // The copy stops one byte short of sun_path, so the zero-initialised addr keeps a terminating
    // zero.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The explicit length 10 keeps both control bytes and both newlines of the literal. The data
    // is a line with control bytes, an empty line, then two URLs, the last one with no newline
    // after it.
    std::string data = std::string(
                           "bin\x01\x02"
                           "ary\n\n",
                           10) +
                       "kadrix://ocr\nkadrix://last";
    ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(data.size()));
    ::close(fd);
    pumpUntil([&] { return got.size() >= 2; });
    // Only the two URLs arrive: the line with control bytes and the empty line are dropped.
    EXPECT_EQ(got, (std::vector<std::string>{"kadrix://ocr", "kadrix://last"}));
    UrlEvents::setHandler({});
    UrlEvents::release();
}

namespace {

// Reads the whole file; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A private desktop: user folders under KADRIX_HOME, system folders under it too.
struct DesktopDirs {
    // Members are initialised in declaration order, and system is built from home, so home must
    // stay declared first.
    std::string home = std::getenv("KADRIX_HOME");
    std::string system = home + "/system";
    DesktopDirs() {
        // Removes what earlier tests left, so each test starts with no user entry, no user default
        // list and empty system folders.
        std::filesystem::remove_all(home + "/applications");
        std::filesystem::remove(home + "/mimeapps.list");
        std::filesystem::remove_all(system);
        std::filesystem::create_directories(system + "/share/applications");
        std::filesystem::create_directories(system + "/etc");
        // Points the XDG search paths at the private system folders, so entries installed on the
        // machine running the tests are never seen. The destructor unsets both variables.
        setenv("XDG_DATA_DIRS", (system + "/share").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (system + "/etc").c_str(), 1);
    }
    ~DesktopDirs() {
        unsetenv("XDG_DATA_DIRS");
        unsetenv("XDG_CONFIG_DIRS");
    }
    std::string entry() const { return readFile(home + "/applications/kadrix.desktop"); }
    std::string list() const { return readFile(home + "/mimeapps.list"); }
};

}  // namespace

TEST(UrlEvents, RegistersTheSchemeHandlerOnlyWhereNoneIs) {
    DesktopDirs d;
    {
        // The existing list has three sections. The expectation at the end of this block shows
        // that only the Default Applications section gains a line.
        std::ofstream(d.home + "/mimeapps.list")
            << "[Added Associations]\nimage/png=viewer.desktop;\n\n"
               "[Default Applications]\ntext/html=browser.desktop\n\n[Other]\na=b\n";
    }
    EXPECT_EQ(UrlEvents::registerSchemeHandler("/bin/sh"), UrlEvents::Registration::Written);
    // The program path is quoted, and %u passes a single URL.
    EXPECT_NE(d.entry().find("Exec=\"/bin/sh\" %u\n"), std::string::npos);
    // Besides the scheme, the entry declares PNG and JPEG images.
    EXPECT_NE(d.entry().find("MimeType=x-scheme-handler/kadrix;image/png;image/jpeg;\n"), std::string::npos);
    EXPECT_EQ(d.list(),
              "[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n"
              "text/html=browser.desktop\nx-scheme-handler/kadrix=kadrix.desktop\n\n[Other]\na=b\n")
        << "only the scheme's own default is added";

    // Our entry runs a program that exists: a later launch (another build) leaves it.
    EXPECT_EQ(UrlEvents::registerSchemeHandler("/opt/other/kadrix"), UrlEvents::Registration::Kept);
    EXPECT_NE(d.entry().find("Exec=\"/bin/sh\" %u\n"), std::string::npos);

    // Its program is gone: the entry follows the program that runs now.
    {
        // The X-Kadrix-Registered line marks an entry as written by registerSchemeHandler. Its
        // Exec names a program that does not exist, so the entry counts as stale; %% is a literal
        // percent sign in an Exec line.
        std::ofstream(d.home + "/applications/kadrix.desktop")
            << "[Desktop Entry]\nExec=\"/gone/100%%/kadrix\" %u\n"
               "X-Kadrix-Registered=true\n";
    }
    // The new path contains "%u", which the test expects to be written as %%u so that the launcher
    // does not put the URL there.
    EXPECT_EQ(UrlEvents::registerSchemeHandler("/opt/100%u/kadrix"), UrlEvents::Registration::Written);
    EXPECT_NE(d.entry().find("Exec=\"/opt/100%%u/kadrix\" %u\n"), std::string::npos)
        << "a percent sign in the path is no field code";
    // The first full default line and the last scheme default line are at the same place, so the
    // list holds exactly one default for the scheme.
    EXPECT_EQ(d.list().find("x-scheme-handler/kadrix=kadrix.desktop"),
              d.list().rfind("x-scheme-handler/kadrix="));

    // An entry the user wrote is never replaced, even when its program is gone.
    {
        // Without the X-Kadrix-Registered line, the entry counts as written by the user.
        std::ofstream(d.home + "/applications/kadrix.desktop")
            << "[Desktop Entry]\nExec=\"/gone/kadrix\" %u\n";
    }
    EXPECT_EQ(UrlEvents::registerSchemeHandler("/bin/sh"), UrlEvents::Registration::Kept);
    EXPECT_EQ(d.entry(), "[Desktop Entry]\nExec=\"/gone/kadrix\" %u\n");

    // A relative path, a path with shell substitution characters and a path with a double quote
    // are all refused with Failed.
    EXPECT_EQ(UrlEvents::registerSchemeHandler("relative/kadrix"), UrlEvents::Registration::Failed);
    EXPECT_EQ(UrlEvents::registerSchemeHandler("/tmp/$(evil)/kadrix"), UrlEvents::Registration::Failed);
    EXPECT_EQ(UrlEvents::registerSchemeHandler("/tmp/a\"b"), UrlEvents::Registration::Failed);
}

TEST(UrlEvents, NeverOverridesAnotherHandler) {
    {
        // Each block gets a fresh DesktopDirs, whose constructor clears what the block before it
        // wrote.
        DesktopDirs d;
        std::string choice = "[Default Applications]\nx-scheme-handler/kadrix=mine.desktop\n";
        { std::ofstream(d.home + "/mimeapps.list") << choice; }
        EXPECT_EQ(UrlEvents::registerSchemeHandler("/bin/sh"), UrlEvents::Registration::Kept)
            << "the user's choice";
        EXPECT_EQ(d.list(), choice);
        EXPECT_FALSE(std::filesystem::exists(d.home + "/applications/kadrix.desktop"));
    }
    {
        DesktopDirs d;
        { std::ofstream(d.system + "/share/applications/kadrix.desktop") << "[Desktop Entry]\n"; }
        EXPECT_EQ(UrlEvents::registerSchemeHandler("/bin/sh"), UrlEvents::Registration::Kept)
            << "an installed entry";
        EXPECT_FALSE(std::filesystem::exists(d.home + "/applications/kadrix.desktop"));
    }
    {
        DesktopDirs d;
        {
            // The system MIME cache lists another entry for the scheme, so another program already
            // handles it.
            std::ofstream(d.system + "/share/applications/mimeinfo.cache")
                << "[MIME Cache]\nx-scheme-handler/kadrix=other.desktop;\n";
        }
        EXPECT_EQ(UrlEvents::registerSchemeHandler("/bin/sh"), UrlEvents::Registration::Kept)
            << "an installed program declaring the scheme";
    }
    {
        DesktopDirs d;
        // A default left naming our entry after it was removed does not count.
        {
            // A system default naming kadrix.desktop, while no such entry exists anywhere, does
            // not block writing. No user default is added, though, because the system list already
            // names that file.
            std::ofstream(d.system + "/etc/mimeapps.list")
                << "[Default Applications]\nx-scheme-handler/kadrix=kadrix.desktop\n";
        }
        EXPECT_EQ(UrlEvents::registerSchemeHandler("/bin/sh"), UrlEvents::Registration::Written);
        EXPECT_EQ(d.list(), "") << "a default is there already";
    }
}

TEST(UrlEvents, AnInstalledEntryIsNeverShadowed) {
    DesktopDirs d;
    // Written while running from a build folder, before the package was installed.
    ASSERT_EQ(UrlEvents::registerSchemeHandler("/bin/sh"), UrlEvents::Registration::Written);
    // Keeps the list written here, to check later that it is left as it was.
    std::string list = d.list();
    { std::ofstream(d.system + "/share/applications/kadrix.desktop") << "[Desktop Entry]\nExec=kadrix %U\n"; }
    // With an installed entry of the same name present, the test expects the earlier user copy to
    // be removed and Kept returned.
    EXPECT_EQ(UrlEvents::registerSchemeHandler("/usr/bin/kadrix"), UrlEvents::Registration::Kept);
    EXPECT_FALSE(std::filesystem::exists(d.home + "/applications/kadrix.desktop"))
        << "our copy under the same name would hide the installed one";
    EXPECT_EQ(d.list(), list) << "the default names the file, which is now the installed entry";
    EXPECT_EQ(UrlEvents::registerSchemeHandler("/bin/sh"), UrlEvents::Registration::Kept)
        << "a build run beside the installed program writes nothing";
    EXPECT_FALSE(std::filesystem::exists(d.home + "/applications/kadrix.desktop"));

    // An entry the user wrote under that name is the user's to keep.
    { std::ofstream(d.home + "/applications/kadrix.desktop") << "[Desktop Entry]\nExec=\"/bin/sh\" %u\n"; }
    // An entry without the marker stays in place even beside an installed entry.
    EXPECT_EQ(UrlEvents::registerSchemeHandler("/usr/bin/kadrix"), UrlEvents::Registration::Kept);
    EXPECT_TRUE(std::filesystem::exists(d.home + "/applications/kadrix.desktop"));
}

TEST(UrlEvents, FileNamesThatAreNotUtf8SurviveTheTrip) {
    std::string home = std::getenv("KADRIX_HOME");
    // The lone byte \xe9 is not valid UTF-8, so this name cannot travel as text without encoding.
    std::string file = home + "/caf\xe9 100%.png";
    { std::ofstream(file) << "png"; }
    // The message percent-encodes the name: \xe9 becomes %E9, the space becomes %20 and the
    // percent sign becomes %25. That leaves the message valid UTF-8.
    std::string message = UrlEvents::fileMessage(file);
    EXPECT_TRUE(UrlEvents::isValidUtf8(message));
    EXPECT_NE(message.find("caf%E9%20100%25.png"), std::string::npos);
    EXPECT_EQ(UrlEvents::pathFromFileURL(message), file);
    // The file URL and the raw path both give the same path; the program name is left out.
    EXPECT_EQ(UrlEvents::filesInArguments({"kadrix", message, file}), (std::vector<std::string>{file, file}));
    // The host localhost is accepted, and an encoded slash decodes to a plain separator.
    EXPECT_EQ(UrlEvents::pathFromFileURL("file://localhost/a%2Fb"), "/a/b");
    // An empty result means refusal: here for another host, below for a NUL byte or an escape cut
    // short.
    EXPECT_EQ(UrlEvents::pathFromFileURL("file://evil.example/etc/passwd"), "") << "another host's file";
    EXPECT_EQ(UrlEvents::pathFromFileURL("file:///a%00b"), "") << "a NUL inside";
    EXPECT_EQ(UrlEvents::pathFromFileURL("file:///a%4"), "") << "a cut escape";

    ASSERT_EQ(UrlEvents::claimSingleInstance({}), UrlEvents::Role::Primary);
    std::vector<std::string> paths;
    UrlEvents::setFileHandler([&](const std::string& p) { paths.push_back(p); });
    EXPECT_EQ(runChild(message), 0);
    pumpUntil([&] { return !paths.empty(); });
    EXPECT_EQ(paths, std::vector<std::string>{file});
    UrlEvents::setFileHandler({});
    UrlEvents::release();
}

TEST(UrlEvents, Utf8Check) {
    // This string holds valid two-byte and four-byte sequences. The rejections below cover the
    // usual UTF-8 rules.
    EXPECT_TRUE(UrlEvents::isValidUtf8("kadrix://lib/search=caf\xc3\xa9 \xf0\x9f\x93\xb7"));
    EXPECT_FALSE(UrlEvents::isValidUtf8("caf\xe9"));
    EXPECT_FALSE(UrlEvents::isValidUtf8("\xc0\xaf")) << "overlong";
    EXPECT_FALSE(UrlEvents::isValidUtf8("\xed\xa0\x80")) << "surrogate";
    EXPECT_FALSE(UrlEvents::isValidUtf8("\xf4\x90\x80\x80")) << "beyond U+10FFFF";
    EXPECT_FALSE(UrlEvents::isValidUtf8("\xe2\x82")) << "cut short";
}

namespace {

// Returns a connected descriptor that the caller must close, or -1 when no instance listens.
int connectToInstance() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = UrlEvents::socketPath();
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the instance closed the connection (reads end-of-file) by now.
bool closedByInstance(int fd) {
    char c;
    // MSG_DONTWAIT makes recv return at once. EAGAIN means the connection is open with nothing to
    // read; 0 or any other error counts as closed.
    ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN);
}

}  // namespace

TEST(UrlEvents, SilentOrFloodingSendersAreCutOff) {
    ASSERT_EQ(UrlEvents::claimSingleInstance({}), UrlEvents::Role::Primary);
    std::vector<std::string> got;
    UrlEvents::setHandler([&](const std::string& u) { got.push_back(u); });

    int silent = connectToInstance();
    ASSERT_GE(silent, 0);
    int flood = connectToInstance();
    ASSERT_GE(flood, 0);
    // One complete line, then 100 KiB with no newline: more than the instance is expected to take
    // as one line.
    std::string chunk = "kadrix://show\n" + std::string(100 * 1024, 'a');
    ::send(flood, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    pumpUntil([&] { return closedByInstance(flood); });
    EXPECT_TRUE(closedByInstance(flood)) << "a line past the cap ends the connection";
    // This is checked right after the flood was cut off, while the silent sender is still within
    // its allowed time.
    EXPECT_FALSE(closedByInstance(silent)) << "still within its time";
    QElapsedTimer t;
    t.start();
    pumpUntil([&] { return closedByInstance(silent); });
    EXPECT_TRUE(closedByInstance(silent)) << "a sender that never finishes is dropped";
    // The silent sender must be dropped within 3 seconds of this point; pumpUntil itself would
    // wait up to 5 seconds.
    EXPECT_LT(t.elapsed(), 3000);
    ::close(silent);
    ::close(flood);

    // Others are still heard, and nothing of the cut-off sender counted.
    EXPECT_EQ(runChild("kadrix://ocr"), 0);
    pumpUntil([&] { return !got.empty(); });
    EXPECT_EQ(got, std::vector<std::string>{"kadrix://ocr"});
    UrlEvents::setHandler({});
    UrlEvents::release();
}

// Runs only as a child of the test below: claims the instance with its URL
// and, as the instance, listens a while and prints what it hears.
TEST(UrlEventsChild, Race) {
    const char* url = std::getenv("KADRIX_RACE_CHILD");
    if (!url) GTEST_SKIP() << "runs as a child process only";
    // Both children call this at nearly the same moment. The parent expects exactly one Primary
    // and one Forwarded result.
    auto role = UrlEvents::claimSingleInstance({url});
    ASSERT_NE(role, UrlEvents::Role::Failed);
    if (role == UrlEvents::Role::Forwarded) {
        // Each child prints its role to standard output, where the parent counts the ROLE lines.
        std::printf("ROLE forwarded\n");
        return;
    }
    std::printf("ROLE primary\n");
    bool heard = false;
    UrlEvents::setHandler([&heard](const std::string& u) {
        std::printf("GOT %s\n", u.c_str());
        heard = true;
    });
    // As the instance until the other launch has handed its link over: on
    // a busy machine it may start more than a second after this one, and
    // found no instance left when this one listened for a fixed while.
    QElapsedTimer t;
    // Listening is capped at 10 seconds, so a primary that never hears the other launch still
    // exits.
    t.start();
    while (!heard && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Releasing before exit frees the socket for the next round.
    UrlEvents::release();
}

TEST(UrlEvents, TwoLaunchesAtOnceLeaveOneInstanceThatHearsTheOther) {
    // Two rounds are run, so the race between the two launches is tried twice.
    for (int round = 0; round < 2; ++round) {
        QProcess a, b;
        for (auto [p, url] : {std::pair{&a, "kadrix://a"}, std::pair{&b, "kadrix://b"}}) {
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert("KADRIX_RACE_CHILD", url);
            p->setProcessEnvironment(env);
        }
        // The two children start back to back with no wait in between, so their claims overlap.
        a.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UrlEventsChild.Race"});
        b.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UrlEventsChild.Race"});
        ASSERT_TRUE(a.waitForFinished(30000));
        ASSERT_TRUE(b.waitForFinished(30000));
        EXPECT_EQ(a.exitCode(), 0);
        EXPECT_EQ(b.exitCode(), 0);
        // Both outputs are joined, because either child may be the one that became primary.
        std::string out = a.readAllStandardOutput().toStdString() + b.readAllStandardOutput().toStdString();
        auto count = [&](const std::string& s) {
            size_t n = 0;
            // The search goes on one character past each match, counting every occurrence.
            for (size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("ROLE primary"), 1u) << out;
        EXPECT_EQ(count("ROLE forwarded"), 1u) << out;
        // Exactly one GOT line is expected: the primary hears the other launch's URL, and its own
        // URL, passed to the claim, does not come through the handler.
        EXPECT_EQ(count("GOT kadrix://"), 1u) << "the instance hears the other launch's URL\n" << out;
    }
}
