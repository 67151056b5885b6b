// A 5x7 pixel font for the labels of the comparison picture: capitals,
// digits and a little punctuation; nothing else is drawn.
#pragma once

#include <cstdint>
#include <string>

namespace sorv_cli {

constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

// Draws text at (x, y) into a width x height BGRA picture, each font pixel
// a scale x scale square; clipped at the picture's edges and at clip_right. Lower case is drawn
// as capitals, unknown characters as blanks.
void draw_text(uint32_t* pixels, int width, int height, int x, int y, const std::string& text, int scale,
               uint32_t colour, int clip_right);

// Width of the drawn text in pixels.
int text_width(const std::string& text, int scale);

}  // namespace sorv_cli
