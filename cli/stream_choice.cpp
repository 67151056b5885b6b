// The audio policy of --audio and the container's limits, stream by stream.
#include "cli/stream_choice.h"

#include <cstdio>

#include "cli/audio_transcoder.h"
#include "cli/failure.h"

namespace sorv_cli {

namespace {

std::string stream_description(const AVStream* s) {
    const char* type = av_get_media_type_string(s->codecpar->codec_type);
    return std::string(type ? type : "data") + " stream " + std::to_string(s->index) + " (" +
           avcodec_get_name(s->codecpar->codec_id) + ")";
}

}  // namespace

StreamChoice choose_stream(const AVStream* in, const AVOutputFormat* muxer, const OutputKind& kind,
                           AudioMode audio, const std::string& input) {
    const AVMediaType type = in->codecpar->codec_type;
    const bool sound = type == AVMEDIA_TYPE_AUDIO;
    if (sound && audio == AudioMode::none) return StreamChoice::leave_out;
    if ((sound && muxer->audio_codec == AV_CODEC_ID_NONE) ||
        (type == AVMEDIA_TYPE_SUBTITLE && muxer->subtitle_codec == AV_CODEC_ID_NONE)) {
        // Formats that hold video only (.y4m): the user chose to leave the rest behind.
        std::fprintf(stderr, "sorv: note: a .%s file holds no %s; %s of %s is left out\n", kind.extension,
                     sound ? "audio" : "subtitles", stream_description(in).c_str(), input.c_str());
        return StreamChoice::leave_out;
    }
    const bool storable = sound ? can_store_audio(muxer, in->codecpar)
                                : avformat_query_codec(muxer, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 0;
    // By default sound is copied where the container stores it, and encoded where it does not.
    if (sound && (audio == AudioMode::encode || (audio == AudioMode::automatic && !storable)))
        return StreamChoice::encode;
    if (!storable) {
        if (sound)
            fail(input + ": its " + stream_description(in) + " cannot be stored in a ." + kind.extension +
                 " file; leave out --audio copy to have it encoded, or write to .mkv");
        fail(input + ": its " + stream_description(in) + " cannot be stored in a ." + kind.extension +
             " file; write to .mkv instead, which takes it");
    }
    return StreamChoice::copy;
}

}  // namespace sorv_cli
