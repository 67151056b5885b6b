// The colour description assumed for frames that do not give one.
#include <gtest/gtest.h>

#include "cli/bgra_convert.h"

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

}  // namespace
}  // namespace sorv_cli
