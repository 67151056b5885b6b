// Every mistake a user can make gets its message and exit status, and leaves
// no output file behind: not the target, not a temporary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/media_fixtures.h"
#include "tests/cli/run_process.h"

namespace sorv_test {
namespace {

// One bad invocation with the exit status and part of the error message it must produce.
struct BadCase {
    std::string what;
    std::vector<std::string> args;  // "@" stands for the case's folder
    int status;
    std::string message;            // part of standard error
    std::string input = "";         // standard input
};

// Overwrites bytes [from, to) with a pseudo-random sequence from a fixed start, so the damage is
// the same every run; to is clamped to the string's size.
std::string damaged(const std::string& bytes, size_t from, size_t to) {
    std::string d = bytes;
    uint32_t s = 12345;
    for (size_t i = from; i < to && i < d.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        d[i] = static_cast<char>(s >> 24);
    }
    return d;
}

TEST(CliErrors, EveryBadInputIsAnsweredAndLeavesNoFile) {
    TempDir media;
    const std::string clip = read_file(fixture("clip.mp4")), rgb = read_file(fixture("rgb.mkv")),
                      png = read_file(fixture("picture.png"));
    // All inputs go in one shared folder; outputs go in a fresh folder for each case.
    write_file(media / "empty.mp4", "");
    write_file(media / "truncated.mkv", rgb.substr(0, rgb.size() * 6 / 10));
    write_file(media / "truncated.png", png.substr(0, png.size() / 2));
    write_file(media / "corrupt.mp4", damaged(clip, clip.size() / 3, clip.size() * 2 / 3));
    // 4000 pseudo-random bytes that are not a picture or a video.
    write_file(media / "junk.mkv", damaged(std::string(4000, '\0'), 0, 4000));
    write_file(media / "sizes.ts", read_file(fixture("sizes.ts")));
    write_file(media / "clip.mp4", clip);
    write_file(media / "picture.png", png);
    // A folder named like a video, used as the output.
    mkdir((media / "folder.mkv").c_str(), 0755);
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", media / "tone.wav"}));
    // One raw BGRA frame, 4 bytes per pixel; the partial-frame case sends one frame plus 100
    // bytes.
    const std::string frame(size_t{4} * kWidth * kHeight, '\x55');

    const std::vector<BadCase> cases = {
        {"missing", {"@/missing.mp4", "@/out.mp4"}, 1, "missing.mp4: no such file"},
        {"folder as input", {"/tmp", "@/out.mp4"}, 1, "is a folder"},
        {"empty", {"@/empty.mp4", "@/out.mp4"}, 1, "empty.mp4 is empty (0 bytes)"},
        {"truncated video", {"@/truncated.mkv", "@/out.mkv"}, 1, "truncated.mkv is truncated or damaged"},
        {"truncated picture", {"@/truncated.png", "@/out.png"}, 1, "truncated.png"},
        {"corrupt video", {"@/corrupt.mp4", "@/out.mp4"}, 1, "corrupt.mp4: damaged video data"},
        {"not media", {"@/junk.mkv", "@/out.mkv"}, 1, "junk.mkv: not a picture or video sorv can read"},
        {"no video", {"@/tone.wav", "@/out.mkv"}, 1, "tone.wav has no picture or video stream"},
        {"size change", {"@/sizes.ts", "@/out.mkv"}, 1, "sorv cannot follow a change of size"},
        {"unknown extension", {"@/clip.mp4", "@/out.xyz"}, 2, "unknown extension '.xyz'"},
        {"no extension", {"@/clip.mp4", "@/out"}, 2, "no extension"},
        {"missing folder", {"@/clip.mp4", "@/nowhere/out.mp4"}, 1, "does not exist"},
        {"output is a folder", {"@/clip.mp4", "@/folder.mkv"}, 1, "folder.mkv is a folder"},
        {"input is output", {"@/clip.mp4", "@/clip.mp4"}, 2, "INPUT and OUTPUT are the same file"},
        {"input is output by another name", {"@/clip.mp4", "@/./clip.mp4"}, 2, "the same file"},
        {"setting not an integer", {"--f1", "7.5", "@/clip.mp4", "@/out.mp4"}, 2, "--f1: '7.5' is not a 32-bit"},
        {"setting out of range", {"--sharp", "4294967296", "@/clip.mp4", "@/out.mp4"}, 2, "not a 32-bit integer"},
        {"unknown codec", {"--codec", "nosuch", "@/clip.mp4", "@/out.mp4"}, 2, "no encoder named 'nosuch'"},
        {"codec the container cannot hold", {"--codec", "ffv1", "@/clip.mp4", "@/out.mp4"}, 2, "cannot be stored"},
        {"bad crf", {"--crf", "banana", "@/clip.mp4", "@/out.mp4"}, 2, "--crf"},
        {"quantizer past 31", {"--codec", "mpeg4", "--crf", "32", "@/clip.mp4", "@/out.avi"}, 2,
         "give its quantizer (1 to 31, 1 best) instead of '32'"},
        {"quantizer 0", {"--codec", "mjpeg", "--crf", "0", "@/clip.mp4", "@/out.avi"}, 2, "(1 to 31, 1 best)"},
        {"quantizer past 64", {"--codec", "prores_ks", "--crf", "65", "@/clip.mp4", "@/out.mov"}, 2,
         "(1 to 64, 1 best)"},
        {"crf for a lossless codec", {"--codec", "ffv1", "--crf", "4", "@/clip.mp4", "@/out.mkv"}, 2, "lossless"},
        {"codec for a picture", {"--codec", "png", "@/picture.png", "@/out.png"}, 2, "pictures use the codec"},
        {"compare not png", {"@/clip.mp4", "--compare", "@/cmp.jpg"}, 2, "must end in .png"},
        {"compare past the end", {"@/clip.mp4", "--compare", "@/cmp.png", "--at", "9"}, 1, "no frames at or after 9.000 s"},
        {"at without compare", {"--at", "1", "@/clip.mp4", "@/out.mp4"}, 2, "--at goes with --compare"},
        {"bad time", {"--start", "soon", "@/clip.mp4", "@/out.mp4"}, 2, "is not a time"},
        {"size for a file", {"--size", "64x48", "@/clip.mp4", "@/out.mp4"}, 2, "--size is for raw input"},
        {"raw partial frame", {"--size", "64x48", "-", "@/out.mkv"}, 1, "100 bytes of a 64x48 frame of 12288 bytes",
         frame + frame.substr(0, 100)},
        {"raw with no frames", {"--size", "64x48", "-", "@/out.mkv"}, 1, "no frames to write", ""},
    };
    for (const BadCase& c : cases) {
        TempDir dir;
        std::vector<std::string> args;
        for (std::string a : c.args) {
            // Paths naming an output, a compare picture or a missing folder go to the case's own
            // empty folder; every other path goes to the shared media folder.
            if (a[0] == '@') a = (a.find("/out") != std::string::npos || a.find("/cmp") != std::string::npos ||
                                  a.find("/nowhere") != std::string::npos ? dir.path() : media.path()) + a.substr(1);
            args.push_back(a);
        }
        // The media listing is taken before the run, so a temporary or output left beside the
        // inputs is caught.
        const std::vector<std::string> before = media.list();
        const ProcessResult r = run_sorv(args, c.input);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // The message must start with "sorv: ".
        EXPECT_EQ(r.err.rfind("sorv: ", 0), 0u) << c.what << ": " << r.err;
        // The case's folder must still be empty: no output and no temporary.
        EXPECT_EQ(dir.list(), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(media.list(), before) << c.what;
    }
    // The input survives an attempt to overwrite it.
    EXPECT_EQ(read_file(media / "clip.mp4"), clip);
}

TEST(CliErrors, DiskFullLeavesNoFile) {
    TempDir dir;
    // A file-size limit stands in for a full disk: writes fail part-way.
    ProcessOptions small;
    // Writing past 4096 bytes fails, and the test expects the system's "File too large" text in
    // the message.
    small.file_size_limit = 4096;
    for (const char* name : {"out.mkv", "out.mp4", "out.png"}) {
        const std::string in = std::string(name) == "out.png" ? fixture("picture.png") : fixture("rgb.mkv");
        std::vector<std::string> args = {in, dir / name};
        // The mkv output is given the ffv1 codec.
        if (std::string(name) == "out.mkv") args.insert(args.begin(), {"--codec", "ffv1"});
        const ProcessResult r = run_sorv(args, "", small);
        EXPECT_EQ(r.status, 1) << name << ": " << r.err;
        EXPECT_NE(r.err.find("cannot write " + (dir / name)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_EQ(dir.list(), std::vector<std::string>{}) << name;
    }
}

TEST(CliErrors, PermissionsAreReported) {
    // Running as another user needs root.
    if (getuid() != 0) GTEST_SKIP() << "runs sorv as nobody, which needs root";
    TempDir dir;
    // The folder is open to all, so nobody can create files in it; the second run below could
    // write its output but must fail on reading.
    chmod(dir.path().c_str(), 0777);
    // nobody may not read the test's files: give it its own copy of the binary and input.
    const std::string sorv = dir / "sorv", in = dir / "in.png", locked = dir / "locked";
    write_file(sorv, read_file(sorv_path()));
    chmod(sorv.c_str(), 0755);
    write_file(in, read_file(fixture("picture.png")));
    chmod(in.c_str(), 0644);
    // Owned by root with mode 0755, so nobody cannot create out.png inside it.
    mkdir(locked.c_str(), 0755);
    write_file(dir / "secret.png", read_file(fixture("picture.png")));
    // Mode 0600 and owned by root, so nobody cannot read it.
    chmod((dir / "secret.png").c_str(), 0600);
    ProcessOptions nobody;
    nobody.uid = 65534;

    ProcessResult r = run_process({sorv, in, locked + "/out.png"}, "", nobody);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + locked + "/out.png: Permission denied"), std::string::npos) << r.err;
    r = run_process({sorv, dir / "secret.png", dir / "out.png"}, "", nobody);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot read " + (dir / "secret.png") + ": Permission denied"), std::string::npos) << r.err;
    // Neither run leaves out.png or a temporary behind.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.png", "locked", "secret.png", "sorv"}));
}

// sorv writing a video from a pipe that stays open; killed once its
// temporary file exists. With `existing`, OUTPUT is there before and must
// stay as it was.
void interrupt_while_writing(int sig, bool existing) {
    // Standard error is logged outside dir so the log file stays out of dir's listing.
    TempDir dir, logs;
    const std::string err = logs / "stderr";
    if (existing) write_file(dir / "out.mkv", "precious");
    const std::string frames = decode_bgra(fixture("rgb.mkv"));
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const std::string out = dir / "out.mkv", size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child reads frames from the pipe and sends its standard error to the log file.
        dup2(pipe_fds[0], 0);
        close(pipe_fds[1]);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err_fd, 2);
        execl(sorv_path().c_str(), "sorv", "--size", size.c_str(), "--codec", "ffv1", "-", out.c_str(),
              static_cast<char*>(nullptr));
        // Only reached if exec fails.
        _exit(127);
    }
    close(pipe_fds[0]);
    // The write end stays open after the frames, so sorv waits for more input and is still writing
    // when the signal comes.
    ASSERT_EQ(write(pipe_fds[1], frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
    bool temp_seen = false;
    // The test polls for a ".part" name every 10 ms, for up to about 5 s.
    for (int i = 0; i < 500 && !temp_seen; ++i) {
        for (const std::string& name : dir.list()) temp_seen |= name.find(".part") != std::string::npos;
        if (!temp_seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(temp_seen) << "no temporary file while writing";
    kill(pid, sig);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // The write end is closed only after the child has ended.
    close(pipe_fds[1]);
    // Ended by the signal itself, as a shell expects (130 or 143 there).
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << "status " << wstatus;
    const std::string said = "sorv: interrupted; " + out + (existing ? " was left unchanged\n" : " was not written\n");
    EXPECT_EQ(read_file(err), said);
    if (existing) {
        EXPECT_EQ(dir.list(), std::vector<std::string>{"out.mkv"});
        EXPECT_EQ(read_file(out), "precious");
    } else {
        EXPECT_EQ(dir.list(), std::vector<std::string>{});
    }
}

TEST(CliErrors, InterruptRemovesThePartialFileAndSaysSo) {
    interrupt_while_writing(SIGINT, false);
    interrupt_while_writing(SIGTERM, false);
    // SIGHUP is the case that has an existing output, so that output must survive.
    interrupt_while_writing(SIGHUP, true);
}

// A failed run leaves the existing out.png as it was; a later successful run replaces it, and
// probing the result shows a png.
TEST(CliErrors, ExistingOutputIsReplacedOnlyOnSuccess) {
    TempDir dir;
    const std::string out = dir / "out.png";
    write_file(out, "precious");
    write_file(dir / "truncated.mkv", read_file(fixture("rgb.mkv")).substr(0, 3000));
    const ProcessResult r = run_sorv({dir / "truncated.mkv", dir / "out.png"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file(out), "precious");
    ASSERT_EQ(run_sorv({fixture("picture.png"), out}).status, 0);
    EXPECT_EQ(probe(out, "codec_name"), "png");
}

}  // namespace
}  // namespace sorv_test
