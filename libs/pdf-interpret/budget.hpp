// The bound shared by every kind of nested content (forms, patterns, Type 3
// glyphs, soft masks, annotation appearances) of one page operation.
#pragma once

#include <cstdint>
#include <vector>

namespace pdf_interpret::context {

// Deeper nesting is left out.
inline constexpr std::uint32_t kMaxNestingDepth = 32;
// Nested runs entered per page operation, whatever their depth, so content
// that fans out (each level drawing the next several times) stays bounded.
inline constexpr std::uint64_t kMaxNestedRuns = 100'000;

// Shared by a page's context and every nested context made under it.
struct RunBudget {
  std::uint64_t nested_runs = 0;
  // Identities of the content streams being run, innermost last.
  std::vector<const void*> active;
};

}  // namespace pdf_interpret::context
