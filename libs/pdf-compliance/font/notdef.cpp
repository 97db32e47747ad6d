// Text that shows the .notdef glyph: code 0 of a simple font, CID 0 of a
// composite one. The PDF/A-2/3 check scans raw content bytes for zero-code
// string operands; the PDF/A-4 one walks tokens and follows the current font.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/content.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/page_text.hpp"
#include "pdf-compliance/font/text_scanners.hpp"
#include "pdf-compliance/font/tokens.hpp"
#include "pdf-compliance/font/truetype_program.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Stream;

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool hex_digit(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The font resource names of a dictionary (keys with a value, ascending) and
// whether one of them is a Type 0 font.
struct FontNames {
  // Filled even after a Type 0 font has been found; the width test looks these keys up again in
  // the same dictionary.
  std::vector<std::string> names;
  // One flag for the whole dictionary: it selects how the content scan splits strings into codes,
  // without following which font is current.
  bool composite = false;
};

FontNames font_names(const Dict& fonts, const pdf_syntax::XRef& xref) {
  FontNames out;
  auto entries = fonts.entries();
  while (auto e = entries.next()) {
    std::string key(e->first.bytes_text());
    out.names.push_back(key);
    // One Type 0 font settles the flag, so the fonts after it are not resolved.
    if (out.composite) continue;
    auto font = get_resolved<Dict>(fonts, key, xref);
    if (font && name_is(*font, "Subtype", "Type0")) out.composite = true;
  }
  return out;
}

// Whether one marked string at [start, end] is shown by a text operator.
bool shown(std::span<const uint8_t> c, size_t start, size_t end, bytes::Occurrences& closers) {
  return is_in_text_operator(c, start, end, closers);
}

// The glyph 0 width test of the page's simple TrueType fonts: at most one
// finding.
void glyph0_width_test(RunContext& run, const Dict& fonts, const std::vector<std::string>& names,
                       const std::string& location) {
  const auto& xref = run.pdf().xref();
  for (const std::string& name : names) {
    auto font = get_resolved<Dict>(fonts, name, xref);
    if (!font || name_is(*font, "Subtype", "Type0")) continue;
    auto descriptor = get_resolved<Dict>(*font, "FontDescriptor", xref);
    if (!descriptor) continue;
    auto program = truetype_program(run, *descriptor);
    // The advance is scaled by the units per em, so a program that gives 0 for them cannot be
    // compared.
    if (!program || program->units_per_em() == 0) continue;
    auto advance = program->advance(0);
    if (!advance) continue;
    const int32_t scaled = scaled_advance(*advance, program->units_per_em());
    // The descriptor's /MissingWidth comes first, then one in the font dictionary, and last 0,
    // which is the default PDF gives the key.
    int32_t missing = 0;
    if (auto m = descriptor->get<int32_t>("MissingWidth"))
      missing = *m;
    else if (auto f = font->get<int32_t>("MissingWidth"))
      missing = *f;
    // Taken in 64 bits so that two extreme 32-bit values cannot overflow. A difference of 1 is let
    // through as rounding: 500 against 501 passes, 500 against 502 is reported.
    const int64_t diff = std::llabs(int64_t{scaled} - int64_t{missing});
    if (diff <= 1) continue;
    std::string shown_name;
    // The message uses /BaseFont where there is one and the resource key otherwise.
    if (auto base = font->get<pdf_syntax::Name>("BaseFont"))
      shown_name = text::lossy(base->as_bytes());
    else
      shown_name =
          text::lossy(std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
    error_at(run.issues(), "6.3.5-fw",
             fmt::format("Font {} .notdef (GID 0) advance {} != MissingWidth/0 {}", shown_name,
                         scaled, missing),
             location);
    return;
  }
}

// Looks for strings holding a zero code and answers true at the first one a text operator shows.
// With `two_byte` set only hex strings are examined; otherwise literal strings are read too.
bool scan_for_notdef_in_content(std::span<const uint8_t> c, bool two_byte) {
  const size_t n = c.size();
  if (n < 4) return false;
  bytes::Occurrences closers(c, "]");
  std::string digits;
  size_t i = 0;
  while (i + 3 < n) {
    const uint8_t b = c[i];
    // Asking for a hex digit next keeps the "<<" that opens a dictionary from being taken for a
    // string.
    if (b == '<' && hex_digit(c[i + 1])) {
      size_t close = i + 1;
      while (close < n && c[close] != '>') ++close;
      // With no ">" left in the content the scan ends without a finding.
      if (close >= n) return false;
      // Only the hex digits are kept, so "<00 41>" is read as 0041.
      digits.clear();
      for (size_t k = i + 1; k < close; ++k)
        if (hex_digit(c[k])) digits.push_back(static_cast<char>(c[k]));
      bool zero = false;
      if (two_byte) {
        // In the two-byte reading each pair of digits must be 00: "<0000>" is marked, "<00000041>"
        // is not.
        zero = true;
        for (size_t k = 0; k + 1 < digits.size(); k += 2)
          if (digits[k] != '0' || digits[k + 1] != '0') zero = false;
      } else {
        // In the one-byte reading a single 00 pair is enough, but it must start at an even digit:
        // "<410042>" splits into 41, 00, 42 and is marked, while "<1001>" splits into 10, 01 and
        // is not.
        for (size_t k = 0; k + 1 < digits.size() && !zero; k += 2)
          zero = digits[k] == '0' && digits[k + 1] == '0';
      }
      // The operator test runs only for strings already marked, and a true result ends the scan.
      if (zero && shown(c, i, close, closers)) return true;
      i = close + 1;
      continue;
    }
    if (b == '(' && !two_byte) {
      size_t j = i + 1;
      // Unescaped parentheses nest inside a literal string, so "(a(b)c)" closes at its last one,
      // where the depth returns to 0.
      int64_t depth = 1;
      bool marked = false;
      // Stands as the end of the string when no closing parenthesis is found.
      size_t last = n - 1;
      while (j < n) {
        const uint8_t s = c[j];
        if (s == '(') {
          ++depth;
          ++j;
        } else if (s == ')') {
          --depth;
          if (depth == 0) last = j;
          ++j;
        } else if (s == '\\') {
          // An escape with three digits is stepped over as a unit, and \000 is code 0. Other
          // escapes take two bytes, so that \( and \) leave the depth alone.
          if (j + 3 < n && is_digit(c[j + 1]) && is_digit(c[j + 2]) && is_digit(c[j + 3])) {
            if (c[j + 1] == '0' && c[j + 2] == '0' && c[j + 3] == '0') marked = true;
            j += 4;
          } else {
            j += 2;
          }
        } else {
          // A raw zero byte is code 0 just as \000 is.
          if (s == 0) marked = true;
          ++j;
        }
        if (depth == 0) break;
      }
      if (marked && shown(c, i, last, closers)) return true;
      i = std::max(j, i + 1);
      continue;
    }
    ++i;
  }
  return false;
}

}  // namespace

// Takes the pages in order, the page's own content before its forms, and stops at the first
// content with a zero code. A document therefore gets one such finding at most, whatever the
// number of pages.
void check_notdef_glyph_reference(RunContext& run) {
  const auto& xref = run.pdf().xref();
  const auto& pages = run.pdf().pages();
  // Pages and forms sharing one content are scanned once for each reading.
  ContentMemo<bool> one_byte_scans, two_byte_scans;
  auto scan = [&](const DecodedBytes& data, bool two_byte) {
    // The two readings need separate memos because the same bytes can give different answers:
    // "<4100>" holds a zero code read by single bytes and none read by pairs.
    return (two_byte ? two_byte_scans : one_byte_scans).get(data, [&](Bytes b) {
      return scan_for_notdef_in_content(b, two_byte);
    });
  };
  for (size_t p = 0; p < pages.len(); ++p) {
    const auto& page = pages.get(p);
    const Dict& fonts = page.resources().fonts();
    const FontNames names = font_names(fonts, xref);
    const std::string location = fmt::format("page {}", p + 1);
    DecodedBytes content = run.page_content(p);
    if (content && scan(content, names.composite)) {
      error_at(run.issues(), "6.2.11.8",
               "Content stream contains reference to .notdef glyph (code 0 / CID 0)", location);
      // The width test follows only a finding in page content, and only when none of the page's
      // fonts is Type 0.
      if (!names.composite && !names.names.empty())
        glyph0_width_test(run, fonts, names.names, location);
      return;
    }
    auto resources = run_resolved<Dict>(run, page.page_dict(), "Resources", xref);
    if (!resources) continue;
    auto xobjects = run_resolved<Dict>(run, *resources, "XObject", xref);
    if (!xobjects) continue;
    auto entries = xobjects->entries();
    while (auto e = entries.next()) {
      auto form = get_resolved<Stream>(*xobjects, e->first.bytes_text(), xref);
      if (!form || !name_is(form->dict(), "Subtype", "Form")) continue;
      bool form_composite = false;
      if (auto form_resources = run_resolved<Dict>(run, form->dict(), "Resources", xref))
        if (auto form_fonts = run_resolved<Dict>(run, *form_resources, "Font", xref))
          form_composite = font_names(*form_fonts, xref).composite;
      DecodedBytes data = run.decode(*form);
      if (!data) continue;
      // A Type 0 font in either the page's or the form's resources selects the two-byte reading
      // for the form.
      if (scan(data, names.composite || form_composite)) {
        error_at(run.issues(), "6.2.11.8",
                 "Form XObject content stream contains reference to .notdef glyph", location);
        return;
      }
    }
  }
}

// Judges each page by itself. Only pages with a Type 0 font in their resources are tokenized, and
// a string is tested only while such a font is the current one.
void check_notdef_glyph_usage(RunContext& run) {
  const auto& xref = run.pdf().xref();
  const auto& pages = run.pdf().pages();
  for (size_t p = 0; p < pages.len(); ++p) {
    const Dict& fonts = pages.get(p).resources().fonts();
    // The transparent comparator lets a token's view be looked up without building a string.
    std::set<std::string, std::less<>> type0;
    auto entries = fonts.entries();
    while (auto e = entries.next()) {
      auto font = get_resolved<Dict>(fonts, e->first.bytes_text(), xref);
      if (font && name_is(*font, "Subtype", "Type0")) type0.emplace(e->first.bytes_text());
    }
    if (type0.empty()) continue;
    const std::string location = fmt::format("page {}", p + 1);
    DecodedBytes content = run.page_content(p);
    if (!content || content->size() > kMaxTokenizedContent) continue;
    // This refers to the run's one token buffer, which the next page's call refills, so nothing
    // taken from it may outlive this turn of the loop.
    const Tokens& tokens = page_tokens(run, p, *content);
    bool composite = false;
    // Tokens from the nearest "[" (or the start) up to `tested` were already
    // tested clean by an earlier TJ: many TJ sharing one array start stay
    // linear.
    size_t open = 0, tested = 0;
    auto found = [&](size_t i) -> bool {
      const Token t = tokens[i];
      if (t == "[") {
        // Both marks move to the new array, so its strings are tested from their own start.
        open = tested = i;
        return false;
      }
      if (t == "Tf") {
        // In "/F1 12 Tf" the name stands two tokens before the operator. The slash is dropped
        // because the set holds bare resource names. Without a name there, the flag keeps its
        // value.
        if (i >= 2 && !tokens[i - 2].empty() && tokens[i - 2].front() == '/')
          composite = type0.contains(tokens[i - 2].substr(1));
        return false;
      }
      if (!composite || i == 0) return false;
      // These operators take one string, the token just before them.
      if (t == "Tj" || t == "'" || t == "\"") return cid_hex_has_notdef(tokens[i - 1]);
      if (t != "TJ") return false;
      for (size_t k = std::max(open, tested); k < i; ++k)
        if (is_hex_string(tokens[k]) && cid_hex_has_notdef(tokens[k])) return true;
      tested = i;
      return false;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (found(i)) {
        error_at(run.issues(), "6.2.10.9", "Text operator references .notdef glyph (CID 0x0000)",
                 location);
        // Ends this page only; later pages can add findings of their own.
        break;
      }
    }
  }
}

}  // namespace pdf_compliance::check
