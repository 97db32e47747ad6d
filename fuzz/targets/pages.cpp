// The page tree: a document opened and, for every page (at most 64), its
// boxes, transform, resources, annotations and typed content to the end.
#include "pdf-syntax/page/cached.hpp"
#include "pdf-syntax/page/page.hpp"
#include "pdf-syntax/page/resources.hpp"
#include "pdf-syntax/pdf.hpp"
#include "walk.hpp"

// Reads pages lazily derived data purely to exercise the parsing: results are dropped, and input
// that does not open ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf_syntax;
  auto pdf = Pdf::new_with_password(fuzz::copy(data, size), {});
  if (!pdf) return 0;
  const auto& pages = pdf->pages();
  for (size_t i = 0; i < pages.len() && i < 64; ++i) {
    const Page& page = pages.get(i);
    (void)page.media_box();
    (void)page.crop_box();
    (void)page.rotation();
    (void)page.render_dimensions();
    (void)page.initial_transform(true);
    (void)page.annots();
    // Climbs from the page's own resources through each parent until there is none.
    for (const Resources* r = &page.resources(); r; r = r->parent()) {
      fuzz::Walk walk;
      // Set once per resource level, so the seven dictionaries below share one walk and its 200.
      walk.budget = 200;
      for (const Dict* d : {&r->ext_g_states(), &r->fonts(), &r->properties(), &r->color_spaces(),
                            &r->x_objects(), &r->patterns(), &r->shadings()}) {
        auto it = d->entries();
        while (auto e = it.next()) {
          if (auto v = d->get<Object>(e->first)) fuzz::touch(*v, 1, walk);
        }
      }
    }
    size_t ops = 0;
    auto it = page.typed_operations();
    // The count is tested before next(), so at most 100000 operations are read per page.
    while (ops++ < 100000 && it.next()) {
    }
  }
  return 0;
}
