// Content-stream checks read as bytes: undefined operators, marked-content
// balance, inline-image filters and private-use ActualText in page content,
// undefined operators in annotation appearances and form XObjects, and
// malformed hexadecimal strings in the file and in page content.
#include <fmt/format.h>

#include <memory>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/painted_xobjects.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/content.hpp"
#include "pdf-compliance/document/content_scan.hpp"
#include "pdf-compliance/document/listed_object.hpp"
#include "pdf-compliance/document/page_forms.hpp"
#include "pdf-compliance/document/walk.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::Dict;
using pdf_syntax::Stream;

// Pages with more content than this skip the content scans.
constexpr size_t kMaxScannedContent = 1000000;

// What the page scans found in one content, without any location, so that pages sharing the
// content can share the result.
struct PageScan {
  bool undefined = false;
  // Sequences still open at the end, or -1 as soon as an EMC has nothing to close.
  int64_t balance = 0;
  std::vector<InlineFilters> images;
  bool pua = false;
};

// Runs the four scans one after another over the same bytes. The result is shared and const: the
// memo and its callers copy a pointer, not the list of images.
std::shared_ptr<const PageScan> scan_page(Bytes b) {
  auto s = std::make_shared<PageScan>();
  s->undefined = scan_for_undefined_ops(b);
  if (!b.empty()) s->balance = marked_content_balance(b);
  s->images = scan_inline_image_filters(b);
  s->pua = scan_bdc_actualtext_pua(b);
  return s;
}

}  // namespace

// Takes each page in turn: its own content, then its annotations' normal appearances, then the
// forms it paints. Results are remembered by content, but findings are raised page by page, so two
// pages with one shared faulty content each get their own. No new page is started once the cap is
// full.
void check_page_content_streams_cached(RunContext& run, uint8_t part) {
  const std::string_view undefined_rule = part == 1 ? "6.2.10" : "6.2.2";
  const std::string_view inline_rule = part == 1 ? "6.1.10" : "6.1.9";
  Issues& issues = run.issues();
  FindingCap cap(issues);
  ContentMemo<std::shared_ptr<const PageScan>> pages;
  // Annotations and forms share `undefined` because both run the same scan. `pua` needs its own
  // memo: the key is the content alone, so one memo for two scans would return the answer of
  // whichever ran first.
  ContentMemo<bool> undefined, pua;
  const auto& list = run.pdf().pages().pages();
  for (size_t i = 0; i < list.len() && !cap.full(); ++i) {
    const std::string loc = page_location(i);
    // Null or oversized content skips only this block; the page's annotations and forms are still
    // checked below.
    if (auto content = page_content_within(run, i, kMaxScannedContent)) {
      auto s = pages.get(content, scan_page);
      if (s->undefined)
        error_at(issues, undefined_rule, "Content stream contains undefined operator", loc);
      // The two cases exclude each other, so a page gets at most one balance finding, however many
      // sequences are open.
      if (s->balance < 0) {
        error_at(issues, "6.8.3.4", "EMC without matching BMC/BDC", loc);
      } else if (s->balance > 0) {
        error_at(
            issues, "6.8.3.4",
            fmt::format("{} unclosed marked content sequence(s) (BMC/BDC without EMC)", s->balance),
            loc);
      }
      // Findings are per image, and an image naming both filters raises two.
      for (const InlineFilters& f : s->images) {
        if (f.lzw)
          error_at(issues, inline_rule, "Inline image uses forbidden LZWDecode filter", loc);
        if (f.crypt) error_at(issues, inline_rule, "Inline image uses forbidden Crypt filter", loc);
      }
      if (s->pua)
        error_at(issues, "6.2.10.8", "BDC marked content /ActualText contains PUA codepoint", loc);
    }
    for_each_annot(list[i], [&](const Dict& annot, size_t) {
      auto ap = annot.get<Dict>("AP");
      // A missing /AP, or an /N not read as a stream, leaves `data` null and the annotation is
      // passed over.
      auto normal = ap ? ap->get<Stream>("N") : std::nullopt;
      auto data = normal ? run.decode(*normal) : nullptr;
      if (data && undefined.get(data, scan_for_undefined_ops))
        error_at(issues, undefined_rule, "Annotation appearance stream contains undefined operator",
                 loc);
      return !cap.full();
    });
    // A form the content never paints runs no operators.
    for_each_page_form(
        run, list[i], [&](const pdf_syntax::Name& name, const Stream&, const DecodedBytes& data) {
          // Tested before the memo lookups, so a form this page does not paint is not scanned on
          // its behalf.
          if (!page_paints_xobject(run, i, name.bytes_text())) return;
          if (undefined.get(data, scan_for_undefined_ops))
            error_at(issues, undefined_rule,
                     fmt::format("Form XObject {} contains undefined operator", name_text(name)),
                     loc);
          if (pua.get(data, scan_bdc_actualtext_pua))
            error_at(issues, "6.2.10.8",
                     "BDC marked content /ActualText in Form XObject contains PUA codepoint", loc);
        });
  }
}

// Reports at most one finding: the first fault in the file's own bytes or, if there is none, the
// first in page order among the page contents.
void check_hex_strings(RunContext& run, PdfALevel level) {
  const std::string_view rule = part_of(level) == 4 ? "6.1.5" : "6.1.6";
  // A string in an object no cross-reference entry reaches is no part of the
  // document: the scan goes on past it.
  const Bytes file = run.file();
  HexStringFault file_fault = HexStringFault::None;
  ListedObjects listed(run);
  // Each round scans from just past the last fault that was ruled out. A fault in a listed object
  // ends the loop with `file_fault` still set.
  for (size_t from = 0; from < file.size();) {
    size_t at = 0;
    // File mode steps over stream bodies; strings in page content are left to the second half.
    // `at` counts from `from`, so with `from` 100 and `at` 20 the string opens at file offset 120.
    file_fault = scan_for_invalid_hex_string(file.subspan(from), true, &at);
    if (file_fault == HexStringFault::None || listed.contains(from + at)) break;
    const size_t close = bytes::find_first_of(file, from + at + 1, ">");
    from = close + 1;
    // Without this reset, running off the end of the file after an unlisted fault would still
    // report that fault.
    file_fault = HexStringFault::None;
  }
  switch (file_fault) {
    case HexStringFault::OddDigits:
      return error(run.issues(), rule,
                   "Hexadecimal string contains odd number of non-whitespace characters");
    case HexStringFault::NonHex:
      return error(run.issues(), rule, "Hexadecimal string contains non-hex characters");
    case HexStringFault::None:
      break;
  }
  ContentMemo<HexStringFault> memo;
  const size_t pages = run.pdf().pages().len();
  for (size_t i = 0; i < pages; ++i) {
    // Fetched without the size limit of the other content checks, so large pages are scanned too.
    auto content = run.page_content(i);
    if (!content) continue;
    // The memo holds only the kind of fault, which is enough because the messages name no page or
    // position.
    auto fault = memo.get(content, [](Bytes b) {
      // Without an "ID" there is no image data to take out.
      if (!bytes::contains(b, "ID")) return scan_for_invalid_hex_string(b, false);
      // Image data is arbitrary bytes, and a "<" among them could pass for the start of a
      // hexadecimal string.
      return scan_for_invalid_hex_string(without_inline_image_data(b), false);
    });
    switch (fault) {
      case HexStringFault::OddDigits:
        return error(run.issues(), rule,
                     "Hexadecimal string in content stream contains odd number of non-whitespace "
                     "characters");
      case HexStringFault::NonHex:
        return error(run.issues(), rule,
                     "Hexadecimal string in content stream contains non-hex characters");
      case HexStringFault::None:
        break;
    }
  }
}

}  // namespace pdf_compliance::check
