// The budgets of every cache that holds memory beyond one drawing call.
#pragma once

#include <cstddef>

#include "pdf-interpret/color/icc.hpp"
#include "pdf-interpret/font/document_fonts.hpp"
#include "pdf-interpret/x_object/form.hpp"
#include "support/big_buffer.hpp"

namespace pdf_render {

// The cache budgets, in one record a caller can see and choose.
struct CacheBudgets {
  // Per document, across renders: coverage masks of small glyphs, and images
  // as painted (modest, since they add to the peak memory of rendering: two
  // page-sized images at 150 dpi, or the images of a few pages).
  std::size_t glyph_mask_bytes = std::size_t{8} << 20;
  std::size_t image_bytes = std::size_t{8} << 20;
  // Per document, across render and text runs: decoded form contents, and
  // loaded fonts by dictionary.
  std::size_t form_bytes = pdf_interpret::x_object::DocumentForms::kMaxBytes;
  std::size_t fonts = pdf_interpret::font::DocumentFonts::kMaxFonts;
  // Per page, across runs: its decoded content (a single pass over many
  // pages does without).
  bool page_contents = true;
  // Per page render: the rendered soft masks.
  std::size_t soft_mask_bytes = std::size_t{256} << 20;

  // Per process, shared by every document and fixed: freed page-sized
  // mappings held for the next render, and ICC profiles with their transforms.
  static constexpr std::size_t kKeptMappingBytes = support::big_buffer::kKeptBytes;
  static constexpr std::size_t kIccProfiles = pdf_interpret::color::kKeptProfiles;
};

}  // namespace pdf_render
