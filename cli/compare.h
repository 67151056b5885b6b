// The comparison picture: input, output and the removed noise (the
// show-noise picture) side by side under a labelled band.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorv_cli {

// Height of the label band above the panels for frames of this width.
int label_band_height(int width);

// A (3 * width) x (label_band_height(width) + height) BGRA picture.
std::vector<uint32_t> compose_comparison(const uint32_t* input, const uint32_t* output, const uint32_t* noise,
                                         int width, int height, const std::string& settings_text);

}  // namespace sorv_cli
