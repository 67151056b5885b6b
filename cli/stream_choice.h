// What becomes of the input's audio and subtitle streams in a video file:
// copied as they are, encoded (sound only), or left out.
#pragma once

#include <string>

#include "cli/av_util.h"
#include "cli/options.h"
#include "cli/output_kind.h"

namespace sorv_cli {

enum class StreamChoice { leave_out, copy, encode };

// For one stream `in` of the input file `input`, written by `muxer` into a
// file of `kind`, with --audio as `audio`. Prints a note when the container
// holds no stream of that type; throws a Failure when the stream can be
// neither stored as it is nor, under --audio, encoded.
StreamChoice choose_stream(const AVStream* in, const AVOutputFormat* muxer, const OutputKind& kind,
                           AudioMode audio, const std::string& input);

}  // namespace sorv_cli
