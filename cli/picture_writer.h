// Pictures out: one BGRA (or YUV) frame encoded as PNG, JPEG, BMP or TIFF and written
// to a (temporary) file with every write checked.
#pragma once

#include <cstdint>
#include <string>

#include "cli/av_util.h"
#include "cli/output_kind.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"

namespace sorv_cli {

// Encodes width x height BGRA pixels with the kind's codec into path.
// target names the file in messages. With a source format that has alpha,
// byte 3 is written as alpha where the picture format stores one.
void write_picture(const uint32_t* bgra, int width, int height, const OutputKind& kind, const std::string& path,
                   const std::string& target, AVPixelFormat source_format = AV_PIX_FMT_BGR0);

// Encodes a decoded YUV or grey frame (filtered on its Y plane): as it is
// where the picture codec takes its format, else converted to the codec's.
void write_picture(const AVFrame* frame, const OutputKind& kind, const std::string& path, const std::string& target);

// A sink for a picture OUTPUT: writes the first frame, ignores packets.
class PictureWriter : public FrameSink {
public:
    // source_format: the input's pixel format (for its alpha).
    PictureWriter(OutputFile& file, const OutputKind& kind, AVPixelFormat source_format)
        : file_(file), kind_(kind), source_format_(source_format) {}
    void write(Item& item) override;
    void finish() override;

private:
    OutputFile& file_;
    const OutputKind& kind_;
    AVPixelFormat source_format_;
    bool written_ = false;
};

}  // namespace sorv_cli
