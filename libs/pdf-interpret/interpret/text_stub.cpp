// Stand-in until text showing lands: strings show nothing and do not
// advance. Delete this file when defining it.
#include "pdf-interpret/interpret/text_hooks.hpp"

namespace pdf_interpret::interpret::text {

void show_text_string(context::Context&, device::Device&, const pdf_syntax::Resources&,
                      std::span<const std::uint8_t>) {}

}  // namespace pdf_interpret::interpret::text
