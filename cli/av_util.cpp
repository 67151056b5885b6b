// FFmpeg helpers.
#include "cli/av_util.h"

#include <cctype>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace sorv_cli {

// av_strerror writes a generic message for codes it does not know, so the buffer always holds some
// text to return.
std::string av_error(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

std::string seconds_text(double seconds) {
    char buf[48];
    // Three decimals round to milliseconds: 12.3456 gives "12.346 s".
    std::snprintf(buf, sizeof buf, "%.3f s", seconds);
    return buf;
}

void quiet_ffmpeg_log() { av_log_set_level(AV_LOG_QUIET); }

std::string extension_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // The dot must lie in the last path component and have something after it: "dir.d/file" and
    // "clip." give "", and "a/b.MKV" gives "mkv".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return "";
    std::string ext = path.substr(dot + 1);
    // Bytes above 127 are cast to unsigned char first, because tolower on a negative char is
    // undefined.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace sorv_cli
