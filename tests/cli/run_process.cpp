// Process and file helpers for the end-to-end tests.
#include "tests/cli/run_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorv_test {

namespace {

// Creates an empty file with a unique name through mkstemp and closes it, so it can be reopened by
// path later. The file stays on disk until the caller unlinks it; `what` only labels the error.
std::string temp_name(const char* what) {
    char name[] = "/tmp/sorv-test-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error(std::string("mkstemp for ") + what);
    close(fd);
    return name;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const ProcessOptions& options) {
    // Files, not pipes: no deadlock however much either side writes.
    const std::string in = temp_name("stdin"), out = temp_name("stdout"), err = temp_name("stderr");
    // The input is written before fork, so the child's standard input is complete when the child
    // opens it.
    write_file(in, input);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child reopens the files by path. There is no O_CREAT here, because temp_name has
        // already created them.
        const int fi = open(in.c_str(), O_RDONLY), fo = open(out.c_str(), O_WRONLY | O_TRUNC),
                  fe = open(err.c_str(), O_WRONLY | O_TRUNC);
        dup2(fi, 0);
        dup2(fo, 1);
        dup2(fe, 2);
        // A negative limit means no limit. The limit is set only in the child, so it binds the
        // program being run and not the test.
        if (options.file_size_limit >= 0) {
            rlimit lim{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        // Groups are dropped and the gid is set before the uid, because an unprivileged user may
        // not change these. The uid also serves as the gid. Exit 126 keeps this failure apart from
        // 127, a failed exec.
        if (options.uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(options.uid) != 0 || setuid(options.uid) != 0))
            _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execvp searches PATH when argv[0] has no slash, and it returns only on failure.
        execvp(args[0], args.data());
        _exit(127);
    }
    int wstatus = 0;
    // Retries until waitpid succeeds, for example after an interruption by a signal.
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    ProcessResult r;
    // A signal death maps to 128 + signal number, so SIGKILL (9) gives 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(out);
    r.err = read_file(err);
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

const std::string& sorv_path() {
    static const std::string path = SORV_BINARY;
    return path;
}

ProcessResult run_sorv(std::vector<std::string> args, const std::string& input, const ProcessOptions& options) {
    // args is taken by value, so inserting the binary as argv[0] leaves the caller's vector
    // unchanged.
    args.insert(args.begin(), sorv_path());
    return run_process(args, input, options);
}

TempDir::TempDir() {
    char name[] = "/tmp/sorv-test-dir-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
}

TempDir::~TempDir() {
    // Permissions are restored first so that entries a test made unreadable or unwritable can
    // still be removed. A failure is only printed, not thrown.
    const std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

std::vector<std::string> TempDir::list() const {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list.
    if (DIR* d = opendir(path_.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // not an error.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state after the write catches a failure both to open and to write.
    if (!f) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    struct stat st;
    // True for any path that stat succeeds on, directories included.
    return stat(path.c_str(), &st) == 0;
}

}  // namespace sorv_test
