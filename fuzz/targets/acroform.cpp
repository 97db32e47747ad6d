// The form-field tree: a document opened, its /AcroForm read into a tree,
// every terminal field's full name built and looked up again; and the
// annotations of every page (at most 64) with their entries.
#include "pdf-annot/annotation.hpp"
#include "pdf-forms/parse.hpp"
#include "pdf-syntax/pdf.hpp"
#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pdf = pdf_syntax::Pdf::new_with_password(fuzz::copy(data, size), {});
  if (!pdf) return 0;
  if (auto tree = tarnwick_forms::parse::parse_acroform(*pdf)) {
    size_t looked_up = 0;
    for (size_t i : tree->terminal_fields()) {
      std::string name = tree->fully_qualified_name(i);
      // find_by_name walks every terminal field: a few lookups suffice.
      if (looked_up++ < 16 && !tree->find_by_name(name)) __builtin_trap();
    }
    for (size_t i : tree->calculation_order)
      if (i >= tree->nodes.size()) __builtin_trap();
  }
  const auto& pages = pdf->pages();
  for (size_t i = 0; i < pages.len() && i < 64; ++i) {
    for (const auto& a : pdf_annot::annotation::Annotation::from_page(pages.get(i))) {
      (void)a.annotation_type();
      (void)a.rect();
      (void)a.author();
      (void)a.contents();
    }
  }
  return 0;
}
