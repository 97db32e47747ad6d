// Image decoding with every kind of mask. The input is object bodies (see
// walk.hpp): object 3 is an image XObject, and later objects are what it
// refers to (an SMask or Mask image, a colour space, a Decode array...); a
// colour key Mask array, an image mask (stencil) and SMaskInData live in
// object 3 itself. Object 3 is decoded directly (as an image and as a mask
// image, whole and at a reduced size) and drawn from a page through the
// interpreter, whose device decodes what it receives. An input that starts
// with "BI" is instead the page content: inline images, masks among them.
#include "pdf-interpret/x_object/image.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "page_run.hpp"
#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/context.hpp"
#include "pdf-interpret/device.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-syntax/pdf.hpp"
#include "walk.hpp"

namespace {

using namespace pdf_interpret;

void decode(const x_object::ImageXObject& image) {
  (void)image.has_alpha();
  (void)image.decoded_object();
  (void)image.decoded_object(std::pair<std::uint32_t, std::uint32_t>{7, 5});
}

// Decodes every image it is handed (at most 16 a page).
class ImageDevice final : public device::NullDevice {
 public:
  void draw_image(device::Image image, const device::Affine&) override {
    if (++images_ > 16) return;
    if (auto* s = std::get_if<types::StencilImage>(&image.v)) {
      if (s->image) decode(*s->image);
    } else if (auto* r = std::get_if<device::Image::Raster>(&image.v); r && r->image) {
      decode(*r->image);
    }
  }

 private:
  int images_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const bool inline_images = in.starts_with("BI");
  auto pdf = inline_images
                 ? fuzz::document({}, "/Resources<<>>", in)
                 : fuzz::document(fuzz::bodies(data, size), "/Resources<</XObject<</I 3 0 R>>>>",
                                  "q 40 0 0 30 10 10 cm /I Do Q");
  if (!pdf) return 0;
  if (!inline_images) {
    if (auto stream = pdf->xref().get<pdf_syntax::Stream>(pdf_syntax::ObjectIdentifier{3, 0})) {
      for (bool as_mask : {false, true}) {
        if (auto image = x_object::ImageXObject::create(*stream, {}, cache::Cache{}, std::nullopt,
                                                        as_mask)) {
          decode(*image);
        }
      }
    }
  }
  const auto& pages = pdf->pages();
  if (pages.len() == 0) return 0;
  ImageDevice device;
  fuzz::run_page(*pdf, pages.get(0), device, 20000);
  return 0;
}
