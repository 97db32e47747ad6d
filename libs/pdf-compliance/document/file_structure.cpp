// Checks of the file's outer syntax: header, cross-reference tables, trailer,
// linearization, the catalog's version and encryption. They scan the raw
// bytes, so they also see what the object reader repairs silently. Windowed
// searches go through bytes::Occurrences, which keeps many overlapping
// windows (a file of a million "trailer" keywords) linear.
#include "pdf-compliance/document/file_structure.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance {

namespace {

using bytes::npos;
using pdf_syntax::Bytes;

// The bytes a trailer keyword's tests look at.
constexpr size_t kTrailerWindow = 2000;
constexpr std::string_view kHeaderRule = "6.1.2";
constexpr std::string_view kTrailerRule = "6.1.3";
constexpr std::string_view kXrefSyntaxRule = "6.1.4";

bool is_eol(uint8_t b) { return b == '\r' || b == '\n'; }
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

// Searches the run's whole issue list, so a finding that an earlier check filed under the same
// rule number matches as well as the caller's own.
bool has_rule(const Issues& issues, std::string_view rule) {
  return std::any_of(issues.begin(), issues.end(), [&](const auto& i) { return i.rule == rule; });
}

// A "trailer" keyword counts when white space or "<" follows it.
bool trailer_has_follower(Bytes file, size_t at) {
  // Seven is the length of "trailer". A keyword that ends the file has no follower and does not
  // count.
  size_t f = at + 7;
  return f < file.size() && (bytes::is_white(file[f]) || file[f] == '<');
}

// Past a run of the given bytes.
template <class Pred>
size_t skip(Bytes file, size_t at, Pred pred) {
  while (at < file.size() && pred(file[at])) ++at;
  // A start at or past the end comes back unchanged, so callers that index the result compare it
  // with the file size first.
  return at;
}

// A table line at `p` is an entry when at least 18 bytes remain and it starts
// with ten digits and a SPACE.
bool is_entry_line(Bytes file, size_t p) {
  // The size test comes first to keep the indexing in range, and `p` must not exceed the file size
  // or the unsigned subtraction wraps. The 18 bytes are those of "0000000016 00000 n": ten digits,
  // SPACE, five digits, SPACE, type. The line end is not counted, so an entry that closes the file
  // still qualifies.
  return file.size() - p >= 18 && file[p + 10] == ' ' &&
         std::all_of(file.begin() + p, file.begin() + p + 10, is_digit);
}

// Calls f(from, to) for every subsection header line of every classic
// cross-reference table (each "xref" keyword followed by an EOL, updates
// included): the lines of the table before "trailer" that are not entries.
// f returns false to stop.
template <class F>
void for_each_subsection_header(Bytes file, F&& f) {
  const size_t n = file.size();
  size_t from = 0;
  while (true) {
    const size_t kw = bytes::find(file, "xref", from);
    if (kw == npos) return;
    from = kw + 4;
    // The keyword inside "startxref" is told apart by the five bytes before it; `kw >= 5` keeps
    // that subtraction from wrapping.
    if (from >= n || !is_eol(file[from]) ||
        (kw >= 5 && bytes::starts_with_at(file, kw - 5, "start")))
      continue;
    size_t p = skip(file, from, is_eol);
    // "trailer" is looked for at line starts only, and before the line is classed, since the
    // trailer line would otherwise be passed to `f` as a header.
    while (p < n && !bytes::starts_with_at(file, p, "trailer")) {
      if (is_entry_line(file, p)) {
        // Skips whatever line end follows the 18 bytes, be it SPACE LF, CR LF or a single EOL
        // byte, so that `p` lands on the next line.
        p = skip(file, p + 18, [](uint8_t b) { return b == ' ' || b == '\r' || b == '\n'; });
        continue;
      }
      const size_t end = skip(file, p, [](uint8_t b) { return !is_eol(b); });
      // The range is half-open and leaves out the EOL bytes.
      if (!f(p, end)) return;
      p = skip(file, end, is_eol);
    }
    // Resumes after the table, so an "xref" inside the lines just read does not start a second
    // walk over them.
    from = std::max(from, p);
  }
}

// A header line "first count": digits, exactly one SPACE, digits. Lines that
// do not start with a digit are no header of this shape's concern.
bool header_is_spaced_right(Bytes line) {
  // Measures the run of non-digits between the two numbers. "0 6" has a gap of one SPACE and
  // passes; "0  6" fails on the length 2, and a TAB between the numbers fails on the byte itself.
  // What follows the first digit of the second number is not looked at.
  size_t i = 0;
  while (i < line.size() && is_digit(line[i])) ++i;
  if (i == 0) return true;
  const size_t gap = i;
  while (i < line.size() && !is_digit(line[i])) ++i;
  if (i == line.size()) return true;  // a single number: not this rule's concern
  return i - gap == 1 && line[gap] == ' ';
}

}  // namespace

namespace check {

// Two places can name the encryption dictionary: the window after the last "trailer" keyword,
// searched as raw bytes, and the dictionary of a cross-reference stream, which is looked for among
// the cached objects.
bool is_encrypted_cached(RunContext& run, const ObjectCache& cache) {
  auto file = run.file();
  if (size_t t = bytes::rfind(file, "trailer"); t != npos) {
    auto w = bytes::window_after(file, t, kTrailerWindow);
    if (bytes::contains(file, "/Encrypt", w.from, w.to)) return true;
  }
  for (const auto& o : cache.objects) {
    const auto* s = o.as_stream();
    if (!s) continue;
    auto type = s->dict().get<pdf_syntax::Name>("Type");
    if (type && *type == "XRef" && s->dict().contains_key("Encrypt")) return true;
  }
  return false;
}

// A wrong prefix ends the check at once, because the later tests index from the end of "%PDF-".
// Otherwise the version and the binary comment are judged independently, and both can be reported.
void check_file_header(RunContext& run, uint8_t part) {
  Issues& issues = run.issues();
  const Bytes file = run.file();
  const std::string missing_comment =
      "Missing binary comment (% followed by 4+ bytes >= 128) in first 512 bytes";
  if (!bytes::starts_with_at(file, 0, "%PDF-")) {
    error(issues, kHeaderRule, "File does not start with %PDF- header");
    return;
  }
  // The file is nothing but "%PDF-", so there is no version to quote and no room for a comment.
  if (file.size() == 5) {
    error(issues, kHeaderRule, missing_comment);
    return;
  }
  // Bytes 5 to 8 are readable from here on; files of 6 to 8 bytes skip the version tests. Byte 8
  // must not be a digit, so "1.7" passes while "1.10" fails on its final 0.
  if (file.size() > 8) {
    const bool valid =
        is_digit(file[5]) && file[6] == '.' && is_digit(file[7]) && !is_digit(file[8]);
    auto quoted = [&] {
      auto raw = file.subspan(5, std::min<size_t>(7, file.size() - 5));
      return std::string(text::trim(text::utf8_or(raw)));
    };
    if (!valid)
      error(issues, kHeaderRule,
            fmt::format("File header version '{}' does not match %PDF-M.N pattern", quoted()));
    // Any PDF 2.n header is valid for PDF/A-4.
    if (part == 4 && (file[5] != '2' || !is_digit(file[7])))
      error(issues, kHeaderRule,
            fmt::format("PDF/A-4 requires %PDF-2.0 header, found '{}'", quoted()));
  }
  const size_t window = std::min<size_t>(512, file.size());
  bool comment = false;
  // The bound keeps `file[i + 4]` inside the window. The "%" may stand anywhere in it, not just at
  // a line start, but the four high bytes must follow it directly.
  for (size_t i = 0; i + 5 < window && !comment; ++i)
    comment = file[i] == '%' && file[i + 1] >= 128 && file[i + 2] >= 128 && file[i + 3] >= 128 &&
              file[i + 4] >= 128;
  if (!comment) error(issues, kHeaderRule, missing_comment);
}

// Walks each classic table as for_each_subsection_header does, but judges the entries instead of
// the headers. The first bad entry is reported and ends the whole check, so a run yields at most
// one finding here.
void check_xref_format(RunContext& run) {
  const Bytes file = run.file();
  const size_t n = file.size();
  auto finding = [&](std::string_view message) { error(run.issues(), "6.1.3", message); };
  size_t from = 0;
  while (true) {
    size_t kw = bytes::find(file, "xref", from);
    if (kw == npos) return;
    from = kw + 4;
    // The end of "startxref" starts no table.
    if (from >= n || !is_eol(file[from]) ||
        (kw >= 5 && bytes::starts_with_at(file, kw - 5, "start")))
      continue;
    size_t p = skip(file, from, is_eol);
    // Line by line to the table's "trailer" line or the end of the file.
    while (p < n) {
      if (bytes::starts_with_at(file, p, "trailer")) break;
      // Subsection headers such as "0 6" land here, as does a line that lacks the ten digits and
      // SPACE; this check steps over them without judging them.
      if (!is_entry_line(file, p)) {
        p = skip(file, p, [](uint8_t b) { return !is_eol(b); });
        p = skip(file, p, is_eol);
        continue;
      }
      // Offsets follow the entry layout: generation at 11 to 15, SPACE at 16, type at 17. Spacing
      // is tested first, so a four-digit generation, as in "0000000016 0000 n", puts "n" at offset
      // 16 and is reported as a spacing fault.
      if (file[p + 16] != ' ') return finding("Xref entry spacing invalid");
      if (!std::all_of(file.begin() + p + 11, file.begin() + p + 16, is_digit))
        return finding("Xref generation must be 5 digits");
      if (file[p + 17] != 'n' && file[p + 17] != 'f')
        return finding("Xref entry type must be 'f' or 'n'");
      p = skip(file, p + 18, [](uint8_t b) { return b == ' ' || b == '\r' || b == '\n'; });
    }
    // A later keyword inside the lines just read would read the same lines
    // again, with the same outcome.
    from = std::max(from, p);
  }
}

// Makes up to three passes: /ID presence for every file, agreement of the identifiers for
// linearized files, and the /Info rules for part 4. The first pass reads "trailer" windows if the
// keyword occurs at all, else the surroundings of cross-reference streams.
void check_trailer_requirements(RunContext& run, uint8_t part) {
  Issues& issues = run.issues();
  const Bytes file = run.file();
  const bool has_trailer = bytes::contains(file, "trailer");

  if (has_trailer) {
    // One searcher per needle lives across the loop, since the windows move forward with `t` and
    // overlap when keywords lie close together.
    bytes::Occurrences open(file, "<<"), root(file, "/Root"), id(file, "/ID"), id_sp(file, "/ID ");
    bool missing = false, empty = false;
    size_t empty_checked_at = npos;  // the "/ID " occurrence last examined
    for (size_t t = bytes::find(file, "trailer"); t != npos;
         t = bytes::find(file, "trailer", t + 1)) {
      if (!trailer_has_follower(file, t)) continue;
      auto w = bytes::window_after(file, t, kTrailerWindow);
      if (!open.within(w.from, w.to)) continue;
      // A trailer is asked for /ID only when its window also holds /Root. One such trailer without
      // /ID is enough for the finding.
      if (root.within(w.from, w.to) && !id.within(w.from, w.to)) missing = true;
      if (id_sp.within(w.from, w.to)) {
        size_t at = id_sp.next(w.from);
        if (at != empty_checked_at) {
          empty_checked_at = at;
          // Steps over "/ID ", then white space and "[", to the first identifier: in "/ID
          // [<><ab>]" it stops at "<>", which is empty.
          size_t p = skip(file, at + 4, [](uint8_t b) { return bytes::is_white(b) || b == '['; });
          if (bytes::starts_with_at(file, p, "<>")) empty = true;
        }
      }
    }
    // A missing /ID takes precedence, so at most one of the two messages appears however many
    // trailers there are.
    if (missing)
      error(issues, kTrailerRule, "Trailer dictionary missing required /ID key");
    else if (empty)
      error(issues, kTrailerRule,
            "Trailer /ID contains empty identifiers \u2014 both ID values must be non-empty");
  } else {
    bool found = false;
    bytes::Occurrences id(file, "/ID");
    for (size_t t = bytes::find(file, "/Type"); t != npos && !found;
         t = bytes::find(file, "/Type", t + 1)) {
      size_t p = skip(file, t + 5, bytes::is_white);
      if (!bytes::starts_with_at(file, p, "/XRef")) continue;
      // Dictionary keys come in any order, so /ID may stand before or after /Type. The two windows
      // are searched as one range, and a single cross-reference stream with /ID near it satisfies
      // the check.
      auto before = bytes::window_before(t, 512);
      auto after = bytes::window_after(file, t, 2048);
      found = id.within(before.from, after.to);
    }
    if (!found) error(issues, kTrailerRule, "Trailer dictionary missing required /ID key");
  }

  if (bytes::contains(file, "/Linearized", 0, 2048)) {
    bytes::Occurrences open(file, "<<"), id(file, "/ID"), lt_at(file, "<"), gt_at(file, ">");
    std::optional<std::string> first;
    size_t last_lt = npos;  // trailers sharing one identifier compare it once
    bool differ = false;
    for (size_t t = bytes::find(file, "trailer"); t != npos && !differ;
         t = bytes::find(file, "trailer", t + 1)) {
      if (!trailer_has_follower(file, t)) continue;
      auto w = bytes::window_after(file, t, kTrailerWindow);
      if (!open.within(w.from, w.to) || !id.within(w.from, w.to)) continue;
      size_t lt = lt_at.next(id.next(w.from));
      // "<<" opens a dictionary, not a hexadecimal string, so such a trailer is left out of the
      // comparison.
      if (lt == npos || lt >= w.to || (lt + 1 < w.to && file[lt + 1] == '<')) continue;
      size_t gt = gt_at.next(lt + 1);
      if (gt == npos || gt >= w.to || lt == last_lt) continue;
      last_lt = lt;
      std::string ident(file.begin() + lt + 1, file.begin() + gt);
      // Hexadecimal digits mean the same in either case, so <AB> and <ab> must compare equal. Just
      // the first identifier after /ID is taken, and each later one is compared with that of the
      // first trailer that yielded one.
      for (char& c : ident)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (!first)
        first = std::move(ident);
      else if (ident != *first)
        differ = true;
    }
    if (differ)
      error(issues, kTrailerRule, "Linearized PDF has different /ID values across trailers");
  }

  if (part == 4) {
    if (size_t t = bytes::rfind(file, "trailer"); t != npos) {
      auto w = bytes::window_after(file, t, kTrailerWindow);
      auto catalog = run.catalog();
      if (catalog && bytes::contains(file, "/Info", w.from, w.to)) {
        // Without /PieceInfo the mere presence of /Info is the finding. With it, /Info is allowed
        // and each listed entry that has a value gets its own finding; ModDate is absent from the
        // list because it is permitted.
        if (!catalog->contains_key("PieceInfo")) {
          error(issues, kTrailerRule,
                "Info key present in trailer without PieceInfo in catalog (forbidden in PDF/A-4)");
        } else {
          const auto& info = run.pdf().metadata();
          const std::pair<std::string_view, bool> keys[] = {
              {"Title", info.title.has_value()},
              {"Author", info.author.has_value()},
              {"Subject", info.subject.has_value()},
              {"Keywords", info.keywords.has_value()},
              {"Creator", info.creator.has_value()},
              {"Producer", info.producer.has_value()},
              {"CreationDate", info.creation_date.has_value()}};
          for (const auto& [key, present] : keys)
            if (present)
              error(issues, kTrailerRule,
                    fmt::format("Info dictionary contains /{} which is forbidden in PDF/A-4 (only "
                                "ModDate allowed)",
                                key));
        }
      }
    }
  }
}

void check_xref_syntax(RunContext& run, uint8_t part) {
  Issues& issues = run.issues();
  const Bytes file = run.file();
  const std::string_view no_eol = "Keyword 'xref' not followed by proper EOL marker";
  if (part == 1 && (bytes::contains(file, "/Type /XRef") || bytes::contains(file, "/Type/XRef")))
    error(issues, kXrefSyntaxRule,
          "Cross-reference streams (/Type /XRef) shall not be used in PDF/A-1");
  // "xref" keywords that are not the end of "startxref" and have a byte after them.
  auto next_keyword = [&](size_t from) {
    // Guarantees `k + 4 < file.size()` for the position it returns, which lets the callers read
    // the byte after the keyword without a test of their own.
    for (size_t k = bytes::find(file, "xref", from); k != npos;
         k = bytes::find(file, "xref", k + 1))
      if (!(k >= 5 && bytes::starts_with_at(file, k - 5, "start")) && k + 4 < file.size()) return k;
    return npos;
  };
  // Only the first keyword is judged here; the rest wait for the loop at the end, which runs if
  // nothing has been reported under this rule.
  if (size_t k = next_keyword(0); k != npos && !is_eol(file[k + 4]))
    error(issues, kXrefSyntaxRule, no_eol);
  // Every subsection header of every table and update, not only the first.
  for_each_subsection_header(file, [&](size_t from, size_t to) {
    const Bytes line = file.subspan(from, to - from);
    if (header_is_spaced_right(line)) return true;
    // Shown with its control bytes as "?": the separator is often one.
    std::string shown;
    // Caps the quoted text at 40 bytes, since a "line" in a damaged table can be of any length. A
    // header with a TAB between 0 and 6 is shown as "0?6".
    for (uint8_t c : line.first(std::min<size_t>(line.size(), 40)))
      shown.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
    error(issues, kXrefSyntaxRule,
          fmt::format("xref subsection header '{}' does not separate its numbers by a single "
                      "SPACE (must be 'firstObj SP count')",
                      shown));
    // Stops the walk, so one bad header is reported however many there are.
    return false;
  });
  if (has_rule(issues, kXrefSyntaxRule)) return;
  for (size_t k = next_keyword(0); k != npos; k = next_keyword(k + 1)) {
    if (!is_eol(file[k + 4])) {
      error(issues, kXrefSyntaxRule, no_eol);
      return;
    }
  }
}

// Looks at the first object alone, taken from the cache when that is filled and read from the file
// otherwise.
void check_linearization(RunContext& run) {
  std::optional<pdf_syntax::Object> first;
  if (run.objects().filled) {
    if (!run.objects().objects.empty()) first = run.objects().objects.front();
  } else {
    first = run.pdf().objects().next();
  }
  // `d` points into `first`, which therefore has to outlive it.
  const pdf_syntax::Dict* d = first ? first->as_dict() : nullptr;
  if (!d) return;
  if (d->get<pdf_syntax::Object>("Linearized") && !d->get<pdf_syntax::Object>("L"))
    warning(run.issues(), "6.1.5", "Linearization dict missing /L");
}

void check_catalog_version_pdfa4(RunContext& run) {
  auto catalog = run.catalog();
  if (!catalog) return;
  auto version = catalog->get<pdf_syntax::Name>("Version");
  if (!version) return;
  auto b = version->as_bytes();
  // Exactly three bytes are accepted: "2.0" passes, while "1.7" and "2.10" are reported. A catalog
  // without /Version was already let through above.
  if (b.size() == 3 && b[0] == '2' && b[1] == '.' && is_digit(b[2])) return;
  error(run.issues(), "6.1.12",
        fmt::format("Catalog Version key '{}' does not match required pattern '2.n'",
                    text::utf8_or(b)));
}

}  // namespace check

namespace pdfa {

void check_file_header(RunContext& run, PdfALevel level) {
  check::check_file_header(run, part_of(level));
  const Bytes file = run.file();
  // The shared check has already reported a wrong prefix, and a file of eight bytes or fewer has
  // no byte 8 to read.
  if (file.size() <= 8 || !bytes::starts_with_at(file, 0, "%PDF-")) return;
  if (file[8] == ' ')
    check::error(run.issues(), kHeaderRule,
                 "File header has trailing whitespace after %PDF-M.N version");
  const size_t end = std::min<size_t>(20, file.size());
  // Starts behind "%PDF-" and gives up after byte 19; with no EOL by then, the position of the
  // comment is not judged.
  size_t eol = 5;
  while (eol < end && !is_eol(file[eol])) ++eol;
  if (eol == end) return;
  size_t next = eol + 1;
  // CR LF counts as one line end. For "%PDF-1.7" followed by CR LF, `eol` is 8 and the "%" is
  // expected at 10.
  if (file[eol] == '\r' && next < file.size() && file[next] == '\n') ++next;
  if (next < file.size() && file[next] != '%')
    check::error(run.issues(), kHeaderRule, "Binary comment not immediately after header line EOL");
}

void check_trailer_requirements(RunContext& run, PdfALevel level) {
  check::check_trailer_requirements(run, part_of(level));
  const Bytes file = run.file();
  // check_xref_format files its findings under the same number, so one of those also ends the
  // check here if it ran earlier.
  if (has_rule(run.issues(), kTrailerRule)) return;
  // A "trailer" near the end marks a file with a classic trailer, which the shared check has
  // examined. The start is clamped to 0 so that files shorter than 4096 bytes do not wrap.
  if (bytes::contains(file, "trailer", file.size() > 4096 ? file.size() - 4096 : 0)) return;
  auto ws = bytes::is_white;
  for (size_t at = bytes::find(file, "/ID"); at != npos; at = bytes::find(file, "/ID", at + 1)) {
    size_t p = skip(file, at + 3, ws);
    // An /ID that is not followed by an array is passed over, and the search goes on to the next
    // occurrence.
    if (p >= file.size() || file[p] != '[') continue;
    p = skip(file, p + 1, ws);
    if (bytes::starts_with_at(file, p, "<>")) {
      check::error(run.issues(), kTrailerRule,
                   "Trailer /ID array contains empty identifier (xref-stream PDF)");
      return;
    }
  }
}

void check_xref_syntax_pdfa(RunContext& run, PdfALevel level) {
  check::check_xref_syntax(run, part_of(level));
}

}  // namespace pdfa

}  // namespace pdf_compliance
