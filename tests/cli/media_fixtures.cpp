// Fixture media and probing helpers.
#include "tests/cli/media_fixtures.h"

#include <map>
#include <memory>
#include <stdexcept>

namespace sorv_test {

// -nostdin stops ffmpeg reading the test's standard input, and -y lets a path be overwritten
// within a run. Only the exit status is returned.
bool ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv).status == 0;
}

// -count_frames makes ffprobe decode the stream so nb_read_frames is filled in. Trailing newlines
// are stripped, so a single value compares directly, while several entries stay separated by
// newlines.
std::string probe(const std::string& path, const std::string& entry, const std::string& streams) {
    const ProcessResult r = run_process({"ffprobe", "-v", "error", "-count_frames", "-select_streams", streams,
                                         "-show_entries", "stream=" + entry, "-of", "default=nw=1:nk=1", path});
    std::string s = r.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string decode_bgra(const std::string& path) {
    return run_process({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"}).out;
}

std::string without_alpha(std::string bgra) {
    // Starts at index 3, the alpha byte of the first BGRA pixel, and steps one pixel (4 bytes) at
    // a time.
    for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 0;
    return bgra;
}

// Both statics last the whole run. The folder is made on the first call, and each fixture is built
// once, its path cached and the same reference returned afterwards. An unknown name leaves ok
// false and throws.
const std::string& fixture(const std::string& name) {
    static std::unique_ptr<TempDir> dir;
    static std::map<std::string, std::string> made;
    if (!dir) dir = std::make_unique<TempDir>();
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    const std::string path = *dir / name;
    // The noise is temporal (allf=t), so successive frames differ.
    const std::string noisy = "testsrc2=s=64x48:r=24,noise=alls=30:allf=t";
    bool ok = false;
    if (name == "picture.png") {
        ok = ffmpeg({"-f", "lavfi", "-i", noisy, "-frames:v", "1", "-pix_fmt", "rgb24", path});
    } else if (name == "clip.mp4") {
        ok = ffmpeg({"-f", "lavfi", "-i", noisy, "-f", "lavfi", "-i", "sine=f=440:d=0.5", "-t", "0.5", "-c:v",
                     "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", path});
    } else if (name == "rgb.mkv") {
        ok = ffmpeg({"-f", "lavfi", "-i", noisy, "-frames:v", "12", "-c:v", "ffv1", "-pix_fmt", "bgr0", path});
    } else if (name == "sizes.ts") {
        const std::string a = *dir / "a.ts", b = *dir / "b.ts";
        // Two 6-frame MPEG-2 transport streams of different widths, the second offset by one
        // second, are joined byte for byte so one .ts changes size partway through.
        ok = ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=24", "-frames:v", "6", "-c:v", "mpeg2video", a}) &&
             ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=80x48:r=24", "-frames:v", "6", "-c:v", "mpeg2video",
                     "-output_ts_offset", "1", b});
        if (ok) write_file(path, read_file(a) + read_file(b));
    }
    if (!ok) throw std::runtime_error("could not make the fixture " + name + " with ffmpeg");
    // A failure throws before anything is cached, so only fixtures that were made are ever
    // returned.
    return made[name] = path;
}

}  // namespace sorv_test
