// The colour description assumed for frames that do not give one, and the
// alpha that conversions from BGRA keep exactly.
#include <gtest/gtest.h>

#include <vector>

#include "cli/bgra_convert.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace sorv_cli {
namespace {

TEST(Color, UnnamedMatrixIsBt709FromEitherSideOf720pUp) {
    EXPECT_EQ(default_matrix(1280, 1), AVCOL_SPC_BT709);
    EXPECT_EQ(default_matrix(1, 720), AVCOL_SPC_BT709);
    EXPECT_EQ(default_matrix(1279, 719), AVCOL_SPC_SMPTE170M);
    EXPECT_EQ(default_matrix(720, 576), AVCOL_SPC_SMPTE170M);

    // resolve_color applies it to YUV frames whose matrix is missing, reserved or mislabelled RGB.
    for (AVColorSpace m : {AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_RESERVED, AVCOL_SPC_RGB}) {
        EXPECT_EQ(resolve_color(AV_PIX_FMT_YUV420P, m, AVCOL_RANGE_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED,
                                AVCOL_TRC_UNSPECIFIED, 1280, 720).matrix, AVCOL_SPC_BT709);
        EXPECT_EQ(resolve_color(AV_PIX_FMT_YUV420P, m, AVCOL_RANGE_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED,
                                AVCOL_TRC_UNSPECIFIED, 640, 480).matrix, AVCOL_SPC_SMPTE170M);
    }
    // A named matrix is kept whatever the size.
    EXPECT_EQ(resolve_color(AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, AVCOL_PRI_UNSPECIFIED,
                            AVCOL_TRC_UNSPECIFIED, 1920, 1080).matrix, AVCOL_SPC_BT470BG);
}

TEST(Color, RangeFollowsTheFrameOrItsFullRangeFormat) {
    auto range = [](AVPixelFormat f, AVColorRange r) {
        return resolve_color(f, AVCOL_SPC_UNSPECIFIED, r, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, 64, 48).range;
    };
    EXPECT_EQ(range(AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED), AVCOL_RANGE_MPEG);
    EXPECT_EQ(range(AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG), AVCOL_RANGE_JPEG);
    EXPECT_EQ(range(AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED), AVCOL_RANGE_JPEG);
    // RGB is RGB, full range, whatever its fields claim.
    const ColorInfo rgb = resolve_color(AV_PIX_FMT_BGR0, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_UNSPECIFIED,
                                        AVCOL_TRC_UNSPECIFIED, 1920, 1080);
    EXPECT_EQ(rgb.matrix, AVCOL_SPC_RGB);
    EXPECT_EQ(rgb.range, AVCOL_RANGE_JPEG);
}

TEST(FromBgra, AlphaIsCopiedExactlyInEveryFormatWithAlpha) {
    std::vector<uint32_t> px(256 * 3);  // alpha 0..255 along each row, over changing colours
    for (uint32_t i = 0; i < px.size(); ++i) px[i] = (i % 256) << 24 | ((i * 2654435761u) >> 8 & 0xFFFFFF);
    for (AVPixelFormat f : {AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YA8, AV_PIX_FMT_GBRAP, AV_PIX_FMT_YUVA444P10LE,
                            AV_PIX_FMT_YA16BE}) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
        const AvFramePtr frame = FromBgra(256, 3, f, ColorInfo{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG}).convert(px.data());
        const unsigned max = (1u << d->comp[d->nb_components - 1].depth) - 1;
        std::vector<uint16_t> line(256);
        for (int y = 0; y < 3; ++y) {
            av_read_image_line2(line.data(), const_cast<const uint8_t**>(frame->data), frame->linesize, d, 0, y,
                                d->nb_components - 1, 256, 0, 2);
            for (unsigned a = 0; a < 256; ++a) ASSERT_EQ(line[a], (a * max + 127) / 255) << d->name << " alpha " << a;
        }
    }
}

}  // namespace
}  // namespace sorv_cli
