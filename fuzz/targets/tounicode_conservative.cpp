// The conservative ToUnicode reader; an accepted CMap's stub reads back to the
// same codes and is recognised as a stub (a property, not only no crash).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdf-redact/tounicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf_redact::tounicode;
  const std::span<const std::uint8_t> cmap(data, size);
  (void)is_safe_stub_cmap(cmap);
  auto codes = extract_tounicode_codes(cmap, "F");
  if (!codes) return 0;
  const std::string stub = build_stub_cmap(*codes);
  const std::span<const std::uint8_t> stub_bytes(reinterpret_cast<const std::uint8_t*>(stub.data()),
                                                 stub.size());
  if (!is_safe_stub_cmap(stub_bytes)) std::abort();
  auto again = extract_tounicode_codes(stub_bytes, "F");
  if (!again || again->codes != codes->codes || again->codespace_ranges != codes->codespace_ranges)
    std::abort();
  return 0;
}
