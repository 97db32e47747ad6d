// Drawing state of a Type 1 charstring run, shared by its nested runs.
#pragma once

#include <string>

#include "pdf-font/font/argstack.hpp"
#include "pdf-font/font/charstring_error.hpp"
#include "pdf-font/font/outline.hpp"

namespace pdf_font::font::type1::charstring_parser {

using argstack::ArgumentsStack;

// The operands below the count as "[50.0, -20.5]", for debug messages.
std::string dump(const ArgumentsStack& s);

struct CharStringParser {
  explicit CharStringParser(OutlineBuilder& b) : builder(b) {}

  ArgumentsStack stack;
  ArgumentsStack ps_stack;  // callothersubr results until `pop` moves them
  OutlineBuilder& builder;
  float x = 0.0f;
  float y = 0.0f;
  float sbx = 0.0f;
  bool is_flexing = false;

  // Draws the stack in groups of six relative coordinates and clears it.
  void parse_curve_to();
  // Ends a Flex sequence: two curves from the 17 values on the stack, leaving
  // the end point for setcurrentpoint. Fails only on a full stack.
  [[nodiscard]] bool parse_flex();
};

}  // namespace pdf_font::font::type1::charstring_parser
