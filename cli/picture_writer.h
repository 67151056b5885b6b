// Pictures out: one BGRA frame encoded as PNG, JPEG, BMP or TIFF and written
// to a (temporary) file with every write checked.
#pragma once

#include <cstdint>
#include <string>

#include "cli/output_kind.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"

namespace sorv_cli {

// Encodes width x height BGRA pixels with the kind's codec into path.
// target names the file in messages.
void write_picture(const uint32_t* bgra, int width, int height, const OutputKind& kind, const std::string& path,
                   const std::string& target);

// A sink for a picture OUTPUT: writes the first frame, ignores packets.
class PictureWriter : public FrameSink {
public:
    PictureWriter(OutputFile& file, const OutputKind& kind) : file_(file), kind_(kind) {}
    void write(Item& item) override;
    void finish() override;

private:
    OutputFile& file_;
    const OutputKind& kind_;
    bool written_ = false;
};

}  // namespace sorv_cli
