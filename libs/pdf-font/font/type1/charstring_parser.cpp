/*
 * Turns the charstring operands on `stack` into absolute curves for the builder, with x and y as
 * the running pen position. parse_flex repacks a Flex sequence into two six-value groups and has
 * parse_curve_to draw each. It needs exactly 17 operands, since leftovers below them would be
 * drawn with the first curve.
 */
#include "pdf-font/font/type1/charstring_parser.hpp"

#include <fmt/core.h>

namespace pdf_font::font::type1::charstring_parser {

std::string dump(const ArgumentsStack& s) {
  std::string out = "[";
  for (std::size_t i = 0; i < s.len(); ++i) {
    if (i) out += ", ";
    float v = s.at(i);
    // At least one fractional digit, as in "50.0" or "-20.5".
    std::string t = fmt::format("{}", v);
    if (t.find_first_of(".eEn") == std::string::npos) t += ".0";
    out += t;
  }
  out += "]";
  return out;
}

void CharStringParser::parse_curve_to() {
  for (std::size_t i = 0; i < stack.len(); i += 6) {
    const float x1 = x + stack.at(i);
    const float y1 = y + stack.at(i + 1);
    const float x2 = x1 + stack.at(i + 2);
    const float y2 = y1 + stack.at(i + 3);
    x = x2 + stack.at(i + 4);
    y = y2 + stack.at(i + 5);
    builder.curve_to(x1, y1, x2, y2, x, y);
  }
  stack.clear();
}

bool CharStringParser::parse_flex() {
  const float end_y = stack.pop();
  const float end_x = stack.pop();
  stack.pop();  // flex height: curves are always drawn
  float d[14];  // reference point delta, then six point deltas, as (dx, dy)
  for (int i = 13; i >= 0; --i) d[i] = stack.pop();

  // The first curve starts at the pen, not the reference point, so two deltas are added: (10, 0)
  // and (-5, 2) give (5, 2).
  const float first[6] = {d[0] + d[2], d[1] + d[3], d[4], d[5], d[6], d[7]};
  for (float v : first)
    if (!stack.push(v)) return false;
  parse_curve_to();
  for (int i = 8; i < 14; ++i)
    if (!stack.push(d[i])) return false;
  parse_curve_to();
  return stack.push(end_x) && stack.push(end_y);
}

}  // namespace pdf_font::font::type1::charstring_parser
