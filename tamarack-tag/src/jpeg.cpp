#include "tamarack/tag/jpeg.hpp"

// jpeglib.h needs size_t and FILE declared first.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include <fmt/core.h>

#include "tamarack/tag/g3/grsp.hpp"

namespace tamarack::tag {

using common::CommonError;
using common::CommonResult;

namespace {

// A progressive stream, or a sequential one with a scan per component, may hold any number of
// scans, each costing a pass over the picture's coefficients; real pictures use a dozen or so.
constexpr int kMaxScans = 500;

// libjpeg reports errors by calling error_exit, which must not return: we jump back to the
// decode call instead of letting it end the process.
struct JpegErrorManager {
  jpeg_error_mgr pub{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
};

void set_message(JpegErrorManager& manager, const std::string& text) {
  const std::size_t length = std::min(text.size(), sizeof(manager.message) - 1);
  std::copy_n(text.data(), length, manager.message);
  manager.message[length] = '\0';
}

[[noreturn]] void fail_with_message(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

// Warnings that mean picture data was lost or made up count as failures; the rest (extra bytes
// between markers, odd JFIF versions and the like) are passed over as the library intends.
void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace output
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
      fail_with_message(cinfo);
    default:
      cinfo->err->num_warnings++;
  }
}

void on_progress(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->is_decompressor && dinfo->input_scan_number > kMaxScans) {
    set_message(*manager,
                fmt::format("more than {} {}scans", kMaxScans, dinfo->progressive_mode ? "progressive " : ""));
    std::longjmp(manager->jump, 1);
  }
}

struct LayoutSpec {
  J_COLOR_SPACE space;
  int components;
};

LayoutSpec layout_spec(JpegLayout layout) {
  switch (layout) {
    case JpegLayout::Rgb:
      return {JCS_RGB, 3};
    case JpegLayout::Rgba:
      return {JCS_EXT_RGBA, 4};
    case JpegLayout::Luma:
      break;
  }
  return {JCS_GRAYSCALE, 1};
}

// Runs libjpeg between setjmp and the last library call. Nothing with a destructor lives in this
// frame, so jumping back into it skips no clean-up; `out` belongs to the caller.
bool decode_into(jpeg_decompress_struct& cinfo, JpegErrorManager& manager, std::span<const std::uint8_t> bytes,
                 LayoutSpec layout, std::vector<std::uint8_t>& out) {
  if (setjmp(manager.jump)) return false;
  jpeg_create_decompress(&cinfo);
  // The create call clears the whole record but its error manager.
  cinfo.progress = &manager.progress;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Checked before the library allocates anything sized by the picture.
  if (cinfo.image_width > kJpegMaxDimension || cinfo.image_height > kJpegMaxDimension) {
    set_message(manager, fmt::format("image {}x{} exceeds the maximum of {}x{}", cinfo.image_width,
                                     cinfo.image_height, kJpegMaxDimension, kJpegMaxDimension));
    return false;
  }
  cinfo.out_color_space = layout.space;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != layout.components) {
    set_message(manager, fmt::format("decoder gave {} components, not {}", cinfo.output_components, layout.components));
    return false;
  }
  const std::size_t stride = std::size_t{cinfo.output_width} * static_cast<std::size_t>(layout.components);
  out.resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // Every row is in; whatever follows the picture's data is of no interest.
  return true;
}

}  // namespace

CommonResult<DecodedJpeg> jpeg_decode(std::span<const std::uint8_t> bytes, JpegLayout layout) {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager manager;
  cinfo.err = jpeg_std_error(&manager.pub);
  manager.pub.error_exit = fail_with_message;
  manager.pub.emit_message = on_message;
  manager.progress.progress_monitor = on_progress;

  DecodedJpeg image;
  const bool ok = decode_into(cinfo, manager, bytes, layout_spec(layout), image.pixels);
  const std::uint32_t width = cinfo.output_width;
  const std::uint32_t height = cinfo.output_height;
  jpeg_destroy_decompress(&cinfo);  // safe on a record that was never created
  if (!ok) return std::unexpected(CommonError::tag_parse(fmt::format("jpeg decode failed: {}", manager.message)));
  if (width == 0 || height == 0) return std::unexpected(CommonError::tag_parse("jpeg missing dimensions"));
  image.width = static_cast<std::uint16_t>(width);
  image.height = static_cast<std::uint16_t>(height);
  return image;
}

CommonResult<JpegTag> jpeg_tag_read(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    return std::unexpected(
        CommonError::tag_parse(fmt::format("jpeg tag missing SOI marker (len={})", bytes.size())));
  }
  return JpegTag{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

CommonResult<DecodedJpeg> jpeg_tag_decode_rgba(const JpegTag& tag) { return jpeg_decode(tag.bytes, JpegLayout::Rgba); }

CommonResult<std::optional<DecodedJpeg>> grsp_slot_mask_decode(const GrspSlot& slot) {
  if (slot.mask_jfif.empty()) return std::optional<DecodedJpeg>();
  auto mask = jpeg_decode(slot.mask_jfif, JpegLayout::Luma);
  if (!mask) return std::unexpected(std::move(mask.error()));
  return std::optional<DecodedJpeg>(std::move(*mask));
}

}  // namespace tamarack::tag
