// One sound stream decoded and encoded again, for an output container that
// cannot store its codec (AAC in .webm) or when --audio encode asks for it:
// the container's usual audio encoder, the input's channels, a sample rate
// the encoder takes. Timestamps follow the input's: the first decoded sample
// keeps its time, and the rest follow on without gaps.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cli/av_util.h"

struct SwrContext;
struct AVAudioFifo;

namespace sorv_cli {

// Whether `muxer` stores sound of these parameters, copied, as an ordinary
// audio stream: the codec is one it lists, and its header takes the stream
// at normal strictness (not as "experimental", not refused); MPEG-TS, which
// lists nothing, carries the codecs it has audio stream types for, and any
// other codec only as a data stream.
bool can_store_audio(const AVOutputFormat* muxer, const AVCodecParameters* par);

class AudioTranscoder {
public:
    // Sets up `out` (codec parameters and time base) for the muxer's default
    // audio codec. Throws Failure naming `target` when the container has no
    // usable audio encoder or the input's sound cannot be decoded.
    AudioTranscoder(const AVStream* in, AVStream* out, const AVOutputFormat* muxer, const std::string& target);
    ~AudioTranscoder();
    AudioTranscoder(const AudioTranscoder&) = delete;
    AudioTranscoder& operator=(const AudioTranscoder&) = delete;

    using Write = std::function<void(AVPacket*)>;
    // One packet of the input stream (its time base); each encoded packet goes
    // to `write` in the encoder's time base (time_base()).
    void send(const AVPacket* pkt, const Write& write);
    // At the end: what the decoder, resampler and encoder still hold.
    void flush(const Write& write);

    AVRational time_base() const;
    // "aac to opus", for the summary.
    std::string description() const;

private:
    void encode_ready(bool last, const Write& write);
    void encode(AVFrame* frame, const Write& write);

    std::string target_;
    CodecContextPtr dec_, enc_;
    AvFramePtr decoded_, chunk_;
    PacketPtr packet_;
    struct SwrCloser {
        void operator()(SwrContext* s) const;
    };
    struct FifoCloser {
        void operator()(AVAudioFifo* f) const;
    };
    std::unique_ptr<SwrContext, SwrCloser> swr_;
    std::unique_ptr<AVAudioFifo, FifoCloser> fifo_;
    int frame_size_ = 0;            // samples per encoded frame; 0: any
    int64_t next_pts_ = AV_NOPTS_VALUE;  // of the next sample to encode, in 1/sample rate
};

}  // namespace sorv_cli
