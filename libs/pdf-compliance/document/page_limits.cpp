// Implementation limits: page size and coordinates, numbers and strings in
// page content and forms, names in the file, cached strings, arrays and
// dictionaries, page-tree kids, q nesting and DeviceN components.
#include "pdf-compliance/document/page_limits.hpp"

#include <fmt/format.h>

#include <cmath>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/scan_cache.hpp"
#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/content.hpp"
#include "pdf-compliance/document/limits.hpp"
#include "pdf-compliance/document/page_forms.hpp"
#include "pdf-compliance/document/walk.hpp"

namespace pdf_compliance {

namespace {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Object;

// The largest real as messages name it.
std::string_view real_limit_text(double max_real) {
  // The exact comparison works because 32767 has an exact double form; any other bound is shown as
  // the single-precision maximum.
  return max_real == 32767.0 ? "32767" : "3.403e+38";
}

// What a content number passed, for the messages of a page and of a form.
std::string real_fault_text(check::RealFault f, double max_real) {
  // Callers test for RealFault::None first, so whatever is not TooLarge here is NearZero.
  if (f == check::RealFault::TooLarge)
    return fmt::format("real value beyond ±{}", real_limit_text(max_real));
  return "non-zero real value closer to 0 than ±1.175e-38";
}

// The length of the name token from `start` (after its "/"), "#" and two hex
// digits counting as the one byte they stand for; `end` receives its end.
size_t name_length(check::ByteSpan b, size_t start, size_t& end) {
  // `i` moves over written bytes while `length` counts the bytes they stand for: "A#20B" moves `i`
  // by 5 and gives length 3.
  size_t i = start, length = 0;
  auto ends = [](uint8_t c) {
    return c < '!' || c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' ||
           c == '[' || c == ']' || c == '{' || c == '}';
  };
  while (i < b.size() && !ends(b[i])) {
    // The size test keeps both digit reads inside the span. A "#" without two hex digits after it
    // counts as one ordinary byte.
    if (b[i] == '#' && i + 2 < b.size() && check::is_hex_digit(b[i + 1]) &&
        check::is_hex_digit(b[i + 2])) {
      i += 3;
    } else {
      ++i;
    }
    ++length;
  }
  end = i;
  return length;
}

// The first name token of the file longer than 127 bytes, outside literal
// strings and stream data; 0 when none.
size_t first_long_name(check::ByteSpan b) {
  const size_t n = b.size();
  // Counts open parentheses, since a literal string may hold balanced ones: in "(a(b)c)" the
  // string ends at the second ")", not the first.
  int64_t depth = 0;
  size_t i = 0;
  while (i < n) {
    const uint8_t c = b[i];
    if (c == 's' && bytes::starts_with_at(b, i, "stream")) {
      size_t j = i + 6;
      while (j < n && (b[j] == ' ' || b[j] == '\t')) ++j;
      // Only a line end after the keyword and its blanks marks stream data; otherwise the bytes go
      // on to be read as ordinary syntax.
      if (j < n && (b[j] == '\n' || b[j] == '\r')) {
        const size_t end = bytes::find(b, "endstream", j);
        // With no "endstream" left, the rest of the file counts as stream data, so no further name
        // can be found.
        if (end == bytes::npos) return 0;
        // Steps over all nine bytes of "endstream". Stopping earlier would let the "stream" inside
        // it, often followed by a line end, pass for the start of another stream.
        i = end + 9;
        continue;
      }
    }
    if (depth > 0) {
      // Together with the step below this passes the escaped byte unread, so "\(" and "\)" leave
      // the depth alone.
      if (c == '\\') ++i;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      ++i;
    } else if (c == '(') {
      depth = 1;
      ++i;
    } else if (c == '/') {
      size_t end = 0;
      const size_t length = name_length(b, i + 1, end);
      // The length doubles as the found flag: it is at least 128 here, so it cannot be confused
      // with the 0 that means none.
      if (length > 127) return length;
      // `end` is at least i + 1, even for an empty name such as the first "/" of "//", so the scan
      // always moves on.
      i = end;
    } else {
      ++i;
    }
  }
  return 0;
}

size_t element_count(const Array& a) {
  size_t count = 0;
  auto it = a.raw_iter();
  while (it.next()) ++count;
  return count;
}

}  // namespace

namespace check {

// Checks each page's box, content and forms first, then the file's bytes, the cached objects and
// the page tree, and last q nesting and DeviceN components. Most limits come from limits_of(part),
// so the parts share this one path.
void check_page_dimensions_with_cache(RunContext& run, const ObjectCache& cache, uint8_t part) {
  const std::string_view rule = part == 1 ? "6.1.12" : "6.1.13";
  const PartLimits limits = limits_of(part);
  const double max_real = limits.max_real;
  const RealBounds bounds{max_real, limits.near_zero};
  Issues& issues = run.issues();
  // Only the two page loops stop at the cap. The file and object steps between them run
  // regardless, adding at most one finding each.
  FindingCap cap(issues);
  const auto& pages = run.pdf().pages().pages();
  ContentMemo<ContentNumbers> numbers;
  ContentMemo<RealFault> form_reals;
  auto scan_numbers = [&](Bytes b) { return scan_content_stream_numbers(b, bounds); };
  for (size_t i = 0; i < pages.len() && !cap.full(); ++i) {
    const std::string loc = page_location(i);
    const auto& box = pages[i].media_box();
    // The break below keeps this to one finding a page, for the first coordinate out of bounds in
    // the order x0, y0, x1, y1.
    for (double v : {box.x0, box.y0, box.x1, box.y1}) {
      if (std::fabs(v) > max_real) {
        error_at(issues, rule,
                 fmt::format("Absolute real value {:.1f} exceeds maximum {}", std::fabs(v),
                             real_limit_text(max_real)),
                 loc);
        break;
      }
    }
    // Under PDF 1.4's real limit a page wider than it could not be written
    // with the origin at 0 either.
    const double w = std::fabs(box.x1 - box.x0), h = std::fabs(box.y1 - box.y0);
    // The coordinate test alone would miss this: a box from -20000 to 20000 has both edges within
    // 32767 but is 40000 wide.
    if (part == 1 && (w > max_real || h > max_real))
      error_at(issues, rule,
               fmt::format("Page dimensions {:.0f}x{:.0f} exceed maximum 32767.0", w, h), loc);
    auto content = run.page_content(i);
    if (!content) continue;
    // One pass over the content yields both the real and the integer result, which are reported
    // separately.
    const ContentNumbers s = numbers.get(content, scan_numbers);
    if (s.real != RealFault::None)
      error_at(issues, rule,
               fmt::format("Content stream contains {}", real_fault_text(s.real, max_real)), loc);
    if (s.integer)
      error_at(issues, rule,
               "Content stream contains integer outside ±2147483647 (32-bit signed range)", loc);
    // Forms are scanned for reals only. The finding carries the location of the page that names
    // the form, so a faulty form named by two pages is reported for both.
    for_each_page_form(
        run, pages[i],
        [&](const pdf_syntax::Name& name, const pdf_syntax::Stream&, const DecodedBytes& data) {
          const RealFault f =
              form_reals.get(data, [&](Bytes b) { return scan_content_stream_reals(b, bounds); });
          if (f != RealFault::None)
            error_at(issues, rule,
                     fmt::format("Form XObject {} contains {}", name_text(name),
                                 real_fault_text(f, max_real)),
                     loc);
        });
  }

  if (size_t length = first_long_name(run.file()))
    error(issues, rule, fmt::format("PDF name token exceeds 127 bytes ({} bytes)", length));
  // String objects of 65535 bytes, and arrays, the page tree's kids and
  // dictionaries, are bounded at part 1 only; the later parts' 32767-byte
  // strings are the cached string check's.
  const std::vector<Object> none;
  // Binds to the empty vector when the part sets no such bounds, which turns the three loops over
  // it into no-ops without copying the cache.
  const std::vector<Object>& part1_objects = limits.arrays_and_dicts ? cache.objects : none;
  for (const Object& o : part1_objects) {
    const auto* s = o.as_string();
    if (s && s->as_bytes().size() > 65535) {
      error(issues, rule,
            fmt::format("String object exceeds 65535 bytes ({})", s->as_bytes().size()));
      break;
    }
  }
  // Returns true once it has reported, so the search below ends at the first long array: 8191
  // elements pass, 8192 do not.
  auto report_array = [&](size_t count) {
    if (count < 8192) return false;
    error(issues, rule, fmt::format("Array object exceeds 8191 elements ({})", count));
    return true;
  };
  for (const Object& o : part1_objects) {
    bool found = false;
    // Looks at a cached array itself, or at arrays written directly as values of a cached
    // dictionary; arrays nested deeper inside these are not counted here.
    if (const Array* a = o.as_array()) {
      found = report_array(element_count(*a));
    } else if (const Dict* d = o.as_dict()) {
      auto it = d->entries();
      while (!found) {
        auto e = it.next();
        if (!e) break;
        const Object* v = e->second.as_direct();
        if (v && v->as_array()) found = report_array(element_count(*v->as_array()));
      }
    }
    if (found) break;
  }
  // The page tree root is reached through the catalog's /Pages reference and only its own /Kids is
  // counted, not those of nodes further down.
  if (auto catalog = limits.arrays_and_dicts ? run.catalog() : std::nullopt) {
    auto pages_ref = catalog->get_ref("Pages");
    auto root =
        pages_ref ? pdf_syntax::resolve_ref<Dict>(*pages_ref, catalog->ctx()) : std::nullopt;
    auto kids = root ? root->get<Array>("Kids") : std::nullopt;
    if (kids) {
      const size_t count = element_count(*kids);
      if (count >= 8192)
        error(issues, rule, fmt::format("Pages /Kids array exceeds 8191 elements ({})", count));
    }
  }
  // Counts the entries of the cached dictionary itself: 4095 pass, 4096 are reported, and the
  // first one found ends the loop.
  for (const Object& o : part1_objects) {
    const Dict* d = o.as_dict();
    if (d && d->len() > 4095) {
      error(issues, rule, fmt::format("Dictionary object exceeds 4095 entries ({})", d->len()));
      break;
    }
  }
  for (size_t i = 0; i < pages.len() && !cap.full(); ++i) {
    // Read in the colour checks' pass over the page's tokens.
    const std::optional<int64_t> nesting = page_q_depth(run, i);
    if (!nesting) continue;
    const int64_t depth = *nesting;
    // 28 levels pass and 29 is the first reported; this holds for whichever part is checked.
    if (depth >= 29)
      error_at(issues, rule,
               fmt::format("Graphics state nesting depth {} exceeds maximum 28", depth),
               page_location(i));
  }
  check_devicen_components(run, pages.len(), limits.max_devicen, rule);
}

}  // namespace check

// Runs the shared limits first, then adds the part 4 catalog version check and a scan for long
// strings in page content.
void pdfa::check_page_dimensions(RunContext& run, const check::ObjectCache& cache,
                                 PdfALevel level) {
  const uint8_t part = part_of(level);
  check::check_page_dimensions_with_cache(run, cache, part);
  if (part == 4) check::check_catalog_version_pdfa4(run);
  const size_t limit = check::limits_of(part).max_string;
  Issues& issues = run.issues();
  check::FindingCap cap(issues);
  check::ContentMemo<bool> memo;
  // One budget for the whole run over the pages: the scan takes it by reference, so what one
  // page's inline images use up is gone for later pages.
  uint64_t budget = check::kInlineInflateBudget;
  const size_t pages = run.pdf().pages().len();
  for (size_t i = 0; i < pages && !cap.full(); ++i) {
    auto content = run.page_content(i);
    // A string cannot be longer than the content it is written in, so content within the limit
    // needs no scan.
    if (!content || content->size() <= limit) continue;
    if (memo.get(content,
                 [&](check::Bytes b) { return check::has_long_content_string(b, limit, budget); }))
      check::error_at(
          issues, part == 1 ? "6.1.12" : "6.1.13",
          fmt::format("Content stream contains string literal exceeding {} bytes", limit),
          check::page_location(i));
  }
}

}  // namespace pdf_compliance
