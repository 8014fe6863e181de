#pragma once
// Pixels widened to RGBA bytes for texture uploads, each list framed by optional runs of bytes
// before and after the converted pixels.

#include <cstdint>
#include <span>
#include <vector>

namespace tamarack::render {

// Each (r, g, b) becomes (r, g, b, 255); a trailing part shorter than a pixel is dropped.
std::vector<std::uint8_t> rgb_to_rgba(std::span<const std::uint8_t> rgb, std::span<const std::uint8_t> before = {},
                                      std::span<const std::uint8_t> after = {});

// Each byte v becomes (255, v, 0, 255).
std::vector<std::uint8_t> channel_to_rgba(std::span<const std::uint8_t> values,
                                          std::span<const std::uint8_t> before = {},
                                          std::span<const std::uint8_t> after = {});

// Each 0xAARRGGBB word becomes the bytes (RR, GG, BB, AA).
std::vector<std::uint8_t> argb_to_rgba(std::span<const std::uint32_t> words, std::span<const std::uint8_t> before = {},
                                       std::span<const std::uint8_t> after = {});

}  // namespace tamarack::render
