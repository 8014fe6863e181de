#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tamarack/tag/canvas.hpp"
#include "tamarack/tag/text_layout.hpp"
#include "tamarack/testing/font_tag_builder.hpp"

// The dialogs and the HUD are composed on the processor every time they change, within a frame.
// Targets on one core of the reference machine: a 40-character shadowed caption under 50 us; a
// 500-character paragraph wrapped into a 300-pixel box under 400 us; a 400 x 300 nine-piece
// frame of 16 x 16 tiles under 1 ms.

namespace {

using namespace tamarack;

tag::Font bench_font() {
  testing::FontTagSpec font_spec;
  font_spec.ascent = 11;
  font_spec.descent = 3;
  font_spec.leading = 2;
  for (std::uint16_t c = 33; c < 256; ++c) {
    testing::GlyphSpec g = testing::solid_glyph(c, 8, 7, 11);
    for (std::size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = static_cast<std::uint8_t>((i * 37) & 0xFF);
    font_spec.glyphs.push_back(g);
  }
  tag::Font font;
  font.base = tag::font_decode(testing::font_tag(font_spec)).value();
  return font;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const tag::FontSpec kRules = [] {
  const std::string rules = "0\r...\r ,\r -\r\r.,";
  return tag::font_spec_parse(bytes_of(rules));
}();

void BM_ShadowedCaption(benchmark::State& state) {
  const tag::Font font = bench_font();
  tag::ArgbCanvas canvas = tag::argb_canvas_new(800, 600, 0xFF203040);
  const std::string text = "|CHealth:|p 1234 / 5678  |5Mana:|p 90 / 100";
  for (auto _ : state) {
    auto extent = tag::font_draw_text(canvas, tag::Rect{100, 100, 130, 700}, tag::TextClip::none(), font, tag::kBaseStyle,
                                      bytes_of(text), tag::TextColour{0xFFFF, 0xFFFF, 0xFFFF},
                                      tag::kTextShadow | tag::kTextColourCodes | tag::kTextCentre, 0, kRules);
    benchmark::DoNotOptimize(extent);
  }
}
BENCHMARK(BM_ShadowedCaption);

void BM_WrappedParagraph(benchmark::State& state) {
  const tag::Font font = bench_font();
  tag::ArgbCanvas canvas = tag::argb_canvas_new(800, 600, 0xFF203040);
  std::string text;
  while (text.size() < 500) text += "The warriors hold the ford, " + std::string(text.size() % 3 == 0 ? "|bthen|p " : "and ");
  for (auto _ : state) {
    auto extent = tag::font_draw_text(canvas, tag::Rect{50, 50, 550, 350}, tag::TextClip::none(), font, tag::kBaseStyle,
                                      bytes_of(text), tag::TextColour{0xFFFF, 0xE000, 0x8000}, tag::kTextWrap, 0, kRules);
    benchmark::DoNotOptimize(extent);
  }
}
BENCHMARK(BM_WrappedParagraph);

class TiledArt final : public tag::CollectionArt {
 public:
  TiledArt() {
    for (int i = 0; i < 16 * 16; ++i) {
      pixels_.insert(pixels_.end(), {1, static_cast<std::uint8_t>(1 + i % 7), static_cast<std::uint8_t>(i % 5 == 0 ? 6 : 0)});
    }
    for (std::uint32_t i = 0; i < 8; ++i) colours_.push_back(i * 0x203040);
  }
  std::uint16_t sequence_frame_count(std::int32_t sequence) const override { return sequence == 0 ? 9 : 0; }
  std::optional<tag::SpriteView> lookup_sprite(std::int32_t, std::int32_t, std::int32_t) const override {
    return tag::SpriteView{tag::BitmapView{16, 16, pixels_, false}, 0, 0};
  }
  tag::ColourTable colour_table() const override { return colours_; }

 private:
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint32_t> colours_;
};

void BM_NineSlice(benchmark::State& state) {
  const TiledArt art;
  tag::ArgbCanvas canvas = tag::argb_canvas_new(800, 600, 0xFF203040);
  for (auto _ : state) {
    tag::canvas_draw_nine_slice(canvas, art, 0, 0, tag::Rect{100, 100, 400, 500}, std::nullopt, std::nullopt);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NineSlice);

}  // namespace
