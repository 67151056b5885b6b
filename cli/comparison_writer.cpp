// The comparison picture taken from the frames as they pass the filter.
#include "cli/comparison_writer.h"

#include <string>
#include <vector>

#include "cli/av_util.h"
#include "cli/compare.h"
#include "cli/failure.h"
#include "cli/output_kind.h"
#include "cli/picture_writer.h"

namespace sorv_cli {

namespace {

// For the picture's band: every level, and the switches that are on.
std::string settings_text(const Options& o) {
    std::string s;
    for (const sorv::SettingInfo& info : sorv::kSettings) {
        const int32_t v = o.settings.*info.field;
        if (!info.is_switch())
            s += (s.empty() ? "" : " ") + std::string(info.name) + " " + std::to_string(v);
        else if (v)
            s += " " + std::string(info.name);
    }
    return s;
}

}  // namespace

ComparisonWriter::ComparisonWriter(const Options& options, const OutputFile& file)
    : o_(options), file_(file), at_(options.at_us / 1e6) {}

bool ComparisonWriter::wants(double seconds) const {
    // Frame times are rounded to the stream's clock: allow a microsecond.
    return !written_ && seconds + 1e-6 >= at_;
}

void ComparisonWriter::write(const uint32_t* input, const uint32_t* output, const uint32_t* noise, int width,
                             int height) {
    const std::vector<uint32_t> pic = compose_comparison(input, output, noise, width, height, settings_text(o_));
    write_picture(pic.data(), 3 * width, static_cast<int>(pic.size() / (3 * width)), *output_kind_for(o_.compare),
                  file_.temp_path(), o_.compare);
    written_ = true;
}

void ComparisonWriter::check_written(int64_t frames, double last_seconds) const {
    if (written_) return;
    const std::string input = o_.raw_input() ? std::string("standard input") : o_.input;
    if (frames == 0) fail("no frames in " + input + " to compare");
    fail("--at " + seconds_text(at_) + " is past the last frame of " + input + " (at " + seconds_text(last_seconds) +
         ")");
}

}  // namespace sorv_cli
