// What an output file's extension means: a picture format, or a container
// with its default video encoder.
#pragma once

#include <string>

namespace sorv_cli {

struct OutputKind {
    const char* extension;
    const char* muxer;   // FFmpeg's format name; null for pictures (one encoded frame is the file)
    const char* codec;   // default encoder
    bool image() const { return muxer == nullptr; }
};

// Null for an extension the tool does not write.
const OutputKind* output_kind_for(const std::string& path);

// ".png .jpg ..." for messages.
std::string known_output_extensions();

}  // namespace sorv_cli
