// The table of output extensions.
#include "cli/output_kind.h"

#include "cli/av_util.h"

namespace sorv_cli {

namespace {

// Each row is an extension, its muxer (null for a picture) and its default encoder. The row order
// is also the order that known_output_extensions lists.
const OutputKind kKinds[] = {
    {"png", nullptr, "png"},          {"jpg", nullptr, "mjpeg"},         {"jpeg", nullptr, "mjpeg"},
    {"bmp", nullptr, "bmp"},          {"tif", nullptr, "tiff"},          {"tiff", nullptr, "tiff"},
    {"mp4", "mp4", "libx264"},        {"m4v", "mp4", "libx264"},         {"mov", "mov", "libx264"},
    {"mkv", "matroska", "libx264"},   {"webm", "webm", "libvpx-vp9"},    {"avi", "avi", "mpeg4"},
    {"ts", "mpegts", "libx264"},      {"y4m", "yuv4mpegpipe", "wrapped_avframe"},
    {"nut", "nut", "ffv1"},
};

}  // namespace

// Compares by exact string equality with what extension_of returns. The pointer is into a static
// table, so it stays valid for the whole run.
const OutputKind* output_kind_for(const std::string& path) {
    const std::string ext = extension_of(path);
    for (const OutputKind& k : kKinds)
        if (ext == k.extension) return &k;
    return nullptr;
}

// Returns ".png .jpg .jpeg .bmp …", one space between entries and no trailing space.
std::string known_output_extensions() {
    std::string s;
    for (const OutputKind& k : kKinds) s += std::string(s.empty() ? "" : " ") + "." + k.extension;
    return s;
}

}  // namespace sorv_cli
