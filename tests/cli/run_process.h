// Runs a program for the end-to-end tests: arguments, bytes on standard
// input, and what comes back (standard output, standard error, exit status).
#pragma once

#include <string>
#include <vector>

namespace sorv_test {

struct ProcessResult {
    int status = -1;       // exit status, or 128 + signal
    std::string out, err;
};

struct ProcessOptions {
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes: a stand-in for a full disk
    int uid = -1;               // run as this user (and its group), e.g. 65534 (nobody)
};

// argv[0] is the program (a path, or a name looked up in PATH).
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = "",
                          const ProcessOptions& options = {});

// The sorv binary under test.
ProcessResult run_sorv(std::vector<std::string> args, const std::string& input = "",
                       const ProcessOptions& options = {});
const std::string& sorv_path();

// A fresh directory, removed with its contents by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries, sorted.
    std::vector<std::string> list() const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

}  // namespace sorv_test
