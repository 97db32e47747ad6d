// Decoded planes of every image XObject of a PDF, for image_compare.py.
//
// Writes the decoded planes of every image XObject of a PDF: one line per
// image ("<object> <kind> <width> <height> <file>"), the bytes in <dir>.
// Kinds: rgb (3 bytes a pixel), alpha (1 byte), none (no image).
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "pdf-interpret/x_object/image.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: image_dump <file.pdf> <out dir>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
  auto pdf = pdf_syntax::Pdf::new_with_password(bytes, {});
  if (!pdf) return 1;
  const std::string dir = argv[2];
  pdf_interpret::cache::Cache cache;
  for (const auto& id : pdf->xref().object_ids()) {
    auto obj = pdf->xref().get<pdf_syntax::Object>(id);
    const auto* s = obj ? obj->as_stream() : nullptr;
    if (!s) continue;
    auto subtype = s->dict().get<pdf_syntax::Name>("Subtype");
    if (!subtype || *subtype != "Image") continue;
    auto image = pdf_interpret::x_object::ImageXObject::create(*s, {}, cache, std::nullopt);
    auto decoded = image ? image->decoded_object() : std::nullopt;
    const auto* plane = decoded ? (decoded->rgb_data     ? &*decoded->rgb_data
                                   : decoded->alpha_data ? &*decoded->alpha_data
                                                         : nullptr)
                                : nullptr;
    if (!plane) {
      std::cout << id.obj_number << " none 0 0 -\n";
      continue;
    }
    const std::string file = dir + "/" + std::to_string(id.obj_number) + ".raw";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(plane->data.data()),
               static_cast<std::streamsize>(plane->data.size()));
    std::cout << id.obj_number << ' ' << (decoded->rgb_data ? "rgb" : "alpha") << ' '
              << plane->width << ' ' << plane->height << ' ' << file << '\n';
  }
  return 0;
}
