// The content editor: the inline-image cutter (its output accounts for every
// input byte), decoding, and the encode round trip: what the editor encodes
// decodes again, to the same operations when there is no inline image, and
// encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdf-manip/content_editor.hpp"

using namespace pdf_manip::content_editor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const StrippedContent stripped = strip_inline_images(input);
  std::size_t cut = 0;
  for (const Bytes& segment : stripped.removed) {
    if (segment.size() < 6 || segment[0] != 'B' || segment.back() != 'I') std::abort();
    cut += segment.size() - 1;  // each leaves one line feed
  }
  if (stripped.content.size() + cut != size) std::abort();

  auto editor = ContentEditor::from_stream(input);
  if (!editor) return 0;
  auto encoded = editor->encode();
  if (!encoded) std::abort();
  auto again = ContentEditor::from_stream(*encoded);
  if (!again) std::abort();
  bool images = false;
  for (const Operation& op : editor->operations) images |= op.op == "BI";
  if (!images && again->operations != editor->operations) std::abort();
  auto twice = again->encode();
  if (!twice || *twice != *encoded) std::abort();
  return 0;
}
