#include "tamarack/tag/jpeg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "jpeg_encode.hpp"
#include "result_text.hpp"
#include "tamarack/tag/g3/grsp.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"

namespace tamarack::tag {
namespace {

using test::ramp_jpeg;
using test::ramp_picture;

// The largest difference between two pictures of the same size, one channel at a time.
int max_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Expands or converts the source picture to the layout asked for.
std::vector<std::uint8_t> expected_pixels(const std::vector<std::uint8_t>& source, int components, JpegLayout layout) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < source.size(); i += static_cast<std::size_t>(components)) {
    const int r = source[i];
    const int g = components == 3 ? source[i + 1] : r;
    const int b = components == 3 ? source[i + 2] : r;
    if (layout == JpegLayout::Luma) {
      out.push_back(static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000));
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(r));
    out.push_back(static_cast<std::uint8_t>(g));
    out.push_back(static_cast<std::uint8_t>(b));
    if (layout == JpegLayout::Rgba) out.push_back(255);
  }
  return out;
}

TEST(JpegDecode, EveryLayoutFromColourAndGrayStreams) {
  struct Case {
    int components;
    bool progressive;
    JpegLayout layout;
  };
  const Case cases[] = {
      {3, false, JpegLayout::Rgb}, {3, false, JpegLayout::Rgba}, {3, false, JpegLayout::Luma},
      {3, true, JpegLayout::Rgba}, {1, false, JpegLayout::Rgb},  {1, false, JpegLayout::Rgba},
      {1, true, JpegLayout::Luma},
  };
  constexpr int kWidth = 40;
  constexpr int kHeight = 24;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.components << " components, progressive " << c.progressive << ", layout "
                                      << static_cast<int>(c.layout));
    const auto source = ramp_picture(kWidth, kHeight, c.components);
    auto image = jpeg_decode(ramp_jpeg(kWidth, kHeight, c.components, c.progressive), c.layout);
    ASSERT_TRUE(image) << image.error().to_string();
    EXPECT_EQ(image->width, kWidth);
    EXPECT_EQ(image->height, kHeight);
    const auto expected = expected_pixels(source, c.components, c.layout);
    ASSERT_EQ(image->pixels.size(), expected.size());
    EXPECT_LE(max_difference(image->pixels, expected), 12);
    if (c.layout == JpegLayout::Rgba) {
      for (std::size_t i = 3; i < image->pixels.size(); i += 4) ASSERT_EQ(image->pixels[i], 255);
    }
    if (c.components == 1 && c.layout != JpegLayout::Luma) {
      const std::size_t step = c.layout == JpegLayout::Rgba ? 4 : 3;
      for (std::size_t i = 0; i < image->pixels.size(); i += step) {
        ASSERT_EQ(image->pixels[i], image->pixels[i + 1]);
        ASSERT_EQ(image->pixels[i], image->pixels[i + 2]);
      }
    }
  }
}

TEST(JpegDecode, SizeLimitIsInclusive) {
  struct Case {
    int width, height;
    const char* message;
  };
  const Case cases[] = {
      {4096, 16, nullptr},
      {16, 4096, nullptr},
      {4097, 16, "jpeg decode failed: image 4097x16 exceeds the maximum of 4096x4096"},
      {16, 4097, "jpeg decode failed: image 16x4097 exceeds the maximum of 4096x4096"},
  };
  for (const auto& c : cases) {
    auto image = jpeg_decode(ramp_jpeg(c.width, c.height, 1), JpegLayout::Luma);
    if (c.message == nullptr) {
      ASSERT_TRUE(image) << image.error().to_string();
      EXPECT_EQ(image->width, c.width);
      EXPECT_EQ(image->height, c.height);
      EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(c.width * c.height));
    } else {
      EXPECT_EQ(result_text(image), tag_parse_text(c.message));
    }
  }
}

TEST(JpegDecode, DamagedStreamsGiveTheDecodersMessage) {
  const auto good = ramp_jpeg(32, 32, 3);
  const std::vector<std::uint8_t> half(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, "jpeg decode failed: Empty input file"},
      {"not a jpeg", {'G', 'I', 'F', '8'}, "jpeg decode failed: Not a JPEG file: starts with 0x47 0x49"},
      {"only SOI and EOI", {0xFF, 0xD8, 0xFF, 0xD9}, "jpeg decode failed: JPEG datastream contains no image"},
      {"cut in the middle", half, "jpeg decode failed: Premature end of JPEG file"},
      {"cut after SOI", {0xFF, 0xD8}, "jpeg decode failed: Premature end of JPEG file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(result_text(jpeg_decode(c.bytes, JpegLayout::Rgb)), tag_parse_text(c.message)) << c.what;
  }
}

// The stream with its last scan repeated 600 times before the end-of-image marker: far more scans
// than any encoder writes, each of which would cost the decoder a pass over the picture.
std::vector<std::uint8_t> with_last_scan_repeated(const std::vector<std::uint8_t>& good) {
  std::size_t last_scan = 0;
  for (std::size_t i = 0; i + 1 < good.size(); ++i) {
    if (good[i] == 0xFF && good[i + 1] == 0xDA) last_scan = i;
  }
  EXPECT_GT(last_scan, 0u);
  const std::vector<std::uint8_t> scan(good.begin() + static_cast<std::ptrdiff_t>(last_scan), good.end() - 2);
  std::vector<std::uint8_t> many(good.begin(), good.end() - 2);
  for (int i = 0; i < 600; ++i) many.insert(many.end(), scan.begin(), scan.end());
  many.push_back(0xFF);
  many.push_back(0xD9);
  return many;
}

TEST(JpegDecode, EndlessProgressiveScansAreRefused) {
  EXPECT_EQ(result_text(jpeg_decode(with_last_scan_repeated(ramp_jpeg(16, 16, 1, true)), JpegLayout::Luma)),
            tag_parse_text("jpeg decode failed: more than 500 progressive scans"));
}

TEST(JpegDecode, EndlessSequentialScansAreRefused) {
  // A sequential picture with a scan per component is buffered whole too, and a repeated scan is
  // decoded again over the earlier one.
  const auto good = test::encode_jpeg(ramp_picture(16, 16, 3), 16, 16, 3, false, 95, true);
  ASSERT_TRUE(jpeg_decode(good, JpegLayout::Rgb));
  EXPECT_EQ(result_text(jpeg_decode(with_last_scan_repeated(good), JpegLayout::Rgb)),
            tag_parse_text("jpeg decode failed: more than 500 scans"));
}

TEST(JpegDecode, CorruptedInputNeverCrashes) {
  for (bool progressive : {false, true}) {
    const auto good = ramp_jpeg(16, 8, 3, progressive);
    std::size_t decoded = 0;
    testing::for_each_corruption(good, [&](std::span<const std::uint8_t> bytes) {
      auto image = jpeg_decode(bytes, JpegLayout::Rgba);
      if (image) {
        ++decoded;
        EXPECT_EQ(image->pixels.size(), std::size_t{image->width} * image->height * 4);
      } else {
        EXPECT_TRUE(image.error().message().starts_with("jpeg decode failed: ")) << image.error().message();
      }
    });
    EXPECT_GT(decoded, 0u);
  }
}

TEST(JpegTag, StartOfImageCheck) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {{}, "jpeg tag missing SOI marker (len=0)"},
      {{0xFF, 0xD8, 0xFF}, "jpeg tag missing SOI marker (len=3)"},
      {{0xFF, 0xD9, 0xFF, 0xD8}, "jpeg tag missing SOI marker (len=4)"},
      {{0xFF, 0xD9, 0, 0, 0, 0, 0, 0}, "jpeg tag missing SOI marker (len=8)"},
  };
  for (const auto& c : cases) EXPECT_EQ(result_text(jpeg_tag_read(c.bytes)), tag_parse_text(c.message));

  auto tiny = jpeg_tag_read(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->bytes.size(), 4u);
  EXPECT_FALSE(jpeg_tag_decode_rgba(*tiny));

  auto tag = jpeg_tag_read(ramp_jpeg(8, 4, 3));
  ASSERT_TRUE(tag);
  auto image = jpeg_tag_decode_rgba(*tag);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels.size(), 8u * 4u * 4u);
}

TEST(GrspMask, EmptyValidAndBroken) {
  GrspSlot slot;
  auto none = grsp_slot_mask_decode(slot);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  slot.mask_jfif = ramp_jpeg(12, 6, 3);
  auto mask = grsp_slot_mask_decode(slot);
  ASSERT_TRUE(mask);
  ASSERT_TRUE(*mask);
  EXPECT_EQ((*mask)->pixels.size(), 72u);

  slot.mask_jfif.resize(slot.mask_jfif.size() / 2);
  EXPECT_EQ(result_text(grsp_slot_mask_decode(slot)), tag_parse_text("jpeg decode failed: Premature end of JPEG file"));
}

}  // namespace
}  // namespace tamarack::tag
