// An output written under a temporary name beside its target and renamed
// only on success, so nothing half-written ever carries the target's name.
// Removed on failure, and by the signal handlers on Ctrl-C or SIGTERM.
#pragma once

#include <string>

namespace sorv_cli {

class OutputFile {
public:
    // Creates the temporary file; throws Failure when the folder is not
    // writable (or does not exist).
    explicit OutputFile(const std::string& target);
    // Removes the temporary file unless committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& target() const { return target_; }
    const std::string& temp_path() const { return temp_; }
    // Renames the temporary file to the target.
    void commit();

private:
    std::string target_, temp_;
    int slot_ = -1;
    bool committed_ = false;
};

// SIGINT, SIGTERM and SIGHUP remove the temporary files, print
// "sorv: interrupted; OUTPUT was not written" (or "was left unchanged" when it
// existed), then end the process as the signal would have, so that a shell
// sees 128 + the signal. SIGPIPE and SIGXFSZ become write errors.
void install_signal_handlers();

// Names `target` in the line an interruption prints, from now until its
// OutputFile is committed (an OutputFile announces its own target too).
void announce_output(const std::string& target);

// Held around any call that may create a temporary file by its path (open
// with O_CREAT, FFmpeg's avio_open): the signal handler waits for it to end
// before removing the files, so a file cannot reappear after the removal.
// Blocks the fatal signals on this thread meanwhile (the handler must not
// wait for its own thread).
class FileCreation {
public:
    FileCreation();
    ~FileCreation();
    FileCreation(const FileCreation&) = delete;
    FileCreation& operator=(const FileCreation&) = delete;

private:
    unsigned char saved_mask_[128];  // the thread's signal mask (sigset_t)
};

// The same file (after following links), for INPUT equal to OUTPUT.
bool same_file(const std::string& a, const std::string& b);

}  // namespace sorv_cli
