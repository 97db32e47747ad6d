// The operator loop and the page runner.
#pragma once

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/device.hpp"

namespace pdf_syntax {
class Page;
class Resources;
class TypedIter;
}  // namespace pdf_syntax

namespace pdf_interpret::interpret {

// Graphics states kept on the stack at most; deeper q operators are counted
// and matched by their Q without saving.
inline constexpr std::size_t kMaxStateDepth = 4096;

// Runs one content stream. On return the graphics-state stack has its entry
// depth again; a Q never pops below the depth the loop entered with.
void interpret(pdf_syntax::TypedIter& ops, const pdf_syntax::Resources& resources,
               context::Context& ctx, device::Device& device);

// The page content, then the normal appearances of its annotations.
void interpret_page(const pdf_syntax::Page& page, context::Context& ctx, device::Device& device);

}  // namespace pdf_interpret::interpret
