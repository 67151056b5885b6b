// Temporary output files and the signal handlers that clean them up.
#include "cli/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/failure.h"

namespace sorv_cli {

namespace {

// Paths the signal handler removes: fixed storage, as a handler may only
// touch what is already there. A slot is in use while its first byte is set.
constexpr int kSlots = 4;
char g_temp_paths[kSlots][PATH_MAX];
volatile sig_atomic_t g_slot_used[kSlots];
// A file creation in progress on some thread, and the handler's "ending now".
// Lock-free atomics are safe in a signal handler; sequential consistency makes
// either the creator see g_dying or the handler see the creation and wait.
std::atomic<int> g_creating{0};
std::atomic<int> g_dying{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// The outputs named in the line an interruption prints, until committed, and
// whether each existed before (then it is left unchanged).
constexpr int kTargets = 4;
char g_targets[kTargets][PATH_MAX];
volatile sig_atomic_t g_target_used[kTargets];
volatile sig_atomic_t g_target_existed[kTargets];
volatile sig_atomic_t g_stderr_terminal;

void put(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    while (n > 0) {
        const ssize_t w = write(STDERR_FILENO, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

// "sorv: interrupted; OUTPUT was not written", with only what a handler may call.
void say_interrupted() {
    const int saved_errno = errno;
    if (g_stderr_terminal) put("\r\033[K");  // over the progress line
    put("sorv: interrupted");
    for (int i = 0; i < kTargets; ++i) {
        if (!g_target_used[i]) continue;
        put("; ");
        put(g_targets[i]);
        put(g_target_existed[i] ? " was left unchanged" : " was not written");
    }
    put("\n");
    errno = saved_errno;
}

std::atomic<int> g_said{0};

extern "C" void on_fatal_signal(int sig) {
    g_dying.store(1);
    while (g_creating.load() != 0) {
    }
    for (int i = 0; i < kSlots; ++i)
        if (g_slot_used[i]) unlink(g_temp_paths[i]);
    // One line, however many signals come.
    if (g_said.exchange(1) == 0) say_interrupted();
    std::signal(sig, SIG_DFL);
    raise(sig);
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void announce_output(const std::string& target) {
    if (target.size() >= PATH_MAX) return;
    int free_slot = -1;
    for (int i = 0; i < kTargets; ++i) {
        if (g_target_used[i] && target == g_targets[i]) return;
        if (!g_target_used[i] && free_slot < 0) free_slot = i;
    }
    if (free_slot < 0) return;
    struct stat st;
    g_target_existed[free_slot] = stat(target.c_str(), &st) == 0;
    std::memcpy(g_targets[free_slot], target.c_str(), target.size() + 1);
    g_target_used[free_slot] = 1;
}

OutputFile::OutputFile(const std::string& target) : target_(target) {
    announce_output(target);
    const std::string folder = folder_of(target);
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail(target + " is a folder; give a file name");
    if (stat(folder.c_str(), &st) != 0) fail("cannot write " + target + ": folder " + folder + " does not exist");
    // Hidden, and named so that it cannot pass for the finished file.
    const std::string base = folder + "/." + base_of(target) + ".sorv-" + std::to_string(getpid()) + "-";
    FileCreation creating;  // created and registered before a signal can remove it
    for (int n = 0;; ++n) {
        temp_ = base + std::to_string(n) + ".part";
        const int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            break;
        }
        if (errno != EEXIST || n > 100)
            fail("cannot write " + target + ": " + std::strerror(errno) + " (in folder " + folder + ")");
    }
    if (temp_.size() < PATH_MAX) {
        for (int i = 0; i < kSlots; ++i)
            if (!g_slot_used[i]) {
                std::memcpy(g_temp_paths[i], temp_.c_str(), temp_.size() + 1);
                g_slot_used[i] = 1;
                slot_ = i;
                break;
            }
    }
}

OutputFile::~OutputFile() {
    if (!committed_) unlink(temp_.c_str());
    if (slot_ >= 0) g_slot_used[slot_] = 0;
}

void OutputFile::commit() {
    if (rename(temp_.c_str(), target_.c_str()) != 0)
        fail("cannot rename the finished output to " + target_ + ": " + std::strerror(errno));
    committed_ = true;
    if (slot_ >= 0) g_slot_used[slot_] = 0;
    for (int i = 0; i < kTargets; ++i)
        if (g_target_used[i] && target_ == g_targets[i]) g_target_used[i] = 0;
}

FileCreation::FileCreation() {
    static_assert(sizeof(sigset_t) <= sizeof saved_mask_, "room for the signal mask");
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&fatal, sig);
    pthread_sigmask(SIG_BLOCK, &fatal, reinterpret_cast<sigset_t*>(saved_mask_));
    g_creating.fetch_add(1);
    if (g_dying.load()) {
        // The process is being ended by a signal on another thread, which may already have
        // removed the files: create nothing more, and wait to be ended.
        g_creating.fetch_sub(1);
        for (;;) pause();
    }
}

FileCreation::~FileCreation() {
    g_creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_mask_), nullptr);
}

void install_signal_handlers() {
    g_stderr_terminal = isatty(STDERR_FILENO);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace sorv_cli
