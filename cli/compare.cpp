// Composition of the comparison picture.
#include "cli/compare.h"

#include <cstring>

#include "cli/label_font.h"

namespace sorv_cli {

namespace {

// Widths of 480 and up give 3, 240 to 479 give 2, and narrower panels give 1.
int label_scale(int width) { return width >= 480 ? 3 : width >= 240 ? 2 : 1; }

constexpr uint32_t kBand = 0x202020, kText = 0xFFFFFF, kDim = 0xA0A0A0;

}  // namespace

// The band holds one line of glyphs plus 6 pixels of margin, all scaled with the text.
int label_band_height(int width) { return (kGlyphHeight + 6) * label_scale(width); }

std::vector<uint32_t> compose_comparison(const uint32_t* input, const uint32_t* output, const uint32_t* noise,
                                         int width, int height, const std::string& settings_text) {
    const int scale = label_scale(width), band = label_band_height(width), total_w = 3 * width;
    // Three panels sit side by side below the band; every pixel not copied keeps the band colour.
    std::vector<uint32_t> pic(static_cast<size_t>(total_w) * (band + height), kBand);
    const uint32_t* panels[3] = {input, output, noise};
    // Each panel is read as tightly packed rows of width pixels.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < height; ++y)
            std::memcpy(&pic[static_cast<size_t>(band + y) * total_w + static_cast<size_t>(p) * width],
                        panels[p] + static_cast<size_t>(y) * width, sizeof(uint32_t) * width);
    const char* labels[3] = {"input", "output", "removed noise"};
    const int y = 3 * scale;
    for (int p = 0; p < 3; ++p) {
        const int x = p * width + 3 * scale;
        // Text is clipped one scale unit before the panel's right edge.
        const int right = (p + 1) * width - scale;
        draw_text(pic.data(), total_w, band, x, y, labels[p], scale, kText, right);
        // The settings go after the output's label, where there is room.
        if (p == 1) {
            // The gap is 8*scale pixels, which is 24 at scale 3.
            const int sx = x + text_width(labels[p], scale) + 4 * scale * 2;
            // The settings are drawn only when all of them fit; otherwise they are left out rather
            // than cut.
            if (sx + text_width(settings_text, scale) <= right)
                draw_text(pic.data(), total_w, band, sx, y, settings_text, scale, kDim, right);
        }
    }
    return pic;
}

}  // namespace sorv_cli
