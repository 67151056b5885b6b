// Video files out: the filtered frames encoded, the input's audio and
// subtitle packets copied, all muxed into the temporary output file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/audio_transcoder.h"
#include "cli/av_util.h"
#include "cli/bgra_convert.h"
#include "cli/encoder_setup.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/output_kind.h"
#include "cli/pipeline.h"

namespace sorv_cli {

class MediaReader;

class MediaWriter : public FrameSink {
public:
    // reader: the input whose streams are copied (null for raw input, whose
    // frames come at raw_rate); its sound as `audio` says. Checks codec and
    // stream choices up front.
    MediaWriter(OutputFile& file, const OutputKind& kind, const std::string& codec, const std::string& crf,
                const MediaReader* reader, AVRational raw_rate, AudioMode audio = AudioMode::automatic);
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    void prepare(Item* item) override;
    void write(Item& item) override;
    void finish() override;

    // For the summary: the pixel format the video was written in, when it is
    // not the input's on the Y-plane path; which sound streams were encoded
    // ("sound aac to opus"). Empty when neither applies.
    std::string note() const;

private:
    // The encoder for the frames and the command line, opened at the first
    // frame; the codec choice is checked now.
    void request_encoder(const OutputKind& kind, const std::string& codec, const std::string& crf,
                         AVRational raw_rate);
    // The output's streams: the video first, then each of the input's other
    // streams that is kept (by input stream: out_index_, transcoders_).
    void add_video_stream();
    void add_input_streams(const OutputKind& kind, AudioMode audio);
    void add_copied_stream(int index, const AVStream* in);
    void add_encoded_sound(int index, const AVStream* in);
    // Opens the encoder at the first frame (its size), on the filter thread.
    void open_encoder_for(const Item& first);
    // Writes the header, at the first frame, on the sink thread.
    void write_header();
    void encode(AVFrame* frame);
    void write_copied(AVPacket* pkt);
    void write_encoded_sound(const AudioTranscoder& t, int out, AVPacket* pkt);
    void check_io(int r, const char* what);

    OutputFile& file_;
    const MediaReader* reader_;
    EncoderRequest request_;
    struct OutputCloser {
        void operator()(AVFormatContext* oc) const;
    };
    std::unique_ptr<AVFormatContext, OutputCloser> oc_;
    CodecContextPtr enc_;
    std::unique_ptr<FromBgra> from_bgra_;
    std::unique_ptr<FormatConvert> from_planar_;  // set where the encoder cannot take the input's format
    std::string format_note_;            // for the summary, when the format changed
    PacketPtr packet_;
    std::vector<int> out_index_;         // by input stream: output stream, or -1
    std::vector<std::unique_ptr<AudioTranscoder>> transcoders_;  // by input stream: set where encoded
    std::vector<PacketPtr> held_;        // copied packets that came before the first frame
    int64_t last_pts_ = INT64_MIN;
    bool header_written_ = false;
};

}  // namespace sorv_cli
