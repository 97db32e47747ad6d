// Stream checks: keywords and /Length against the bytes between them,
// filters, empty keys, and keys that point data to external files. The
// keyword scans read the raw file; the other checks the object cache.
#include "pdf-compliance/document/streams.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/collect.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/listed_object.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_compliance {

namespace {

using bytes::npos;
using pdf_syntax::Bytes;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;

bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
bool is_letter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool is_scan_space(uint8_t b) { return bytes::is_white(b); }
bool is_length_space(uint8_t b) { return bytes::is_white(b); }

// "/Length" as the key itself, not /Length1 or /LengthX.
bool is_length_key(Bytes file, size_t at) {
  // The byte after the seven characters of "/Length" decides. In "/Length1 40" it is '1', so the
  // hit is rejected; a space or a '/' accepts it. A hit that ends the file has no such byte and is
  // rejected too.
  size_t f = at + 7;
  return f < file.size() && !is_digit(file[f]) && !is_letter(file[f]);
}

// "stream" keywords that are not the end of "endstream", asked for in file order.
class StreamKeywords {
 public:
  explicit StreamKeywords(Bytes file) : file_(file), all_(file, "stream") {}
  size_t next(size_t from) {
    // An "endstream" is recognised by the "end" three bytes back, and p >= 3 keeps that
    // subtraction from wrapping at the start of the file.
    for (size_t p = all_.next(from); p != npos; p = all_.next(p + 1))
      if (!(p >= 3 && bytes::starts_with_at(file_, p - 3, "end"))) return p;
    return npos;
  }

 private:
  Bytes file_;
  bytes::Occurrences all_;
};

size_t skip(Bytes file, size_t at, bool (*pred)(uint8_t)) {
  while (at < file.size() && pred(file[at])) ++at;
  return at;
}

// A run of digits that begins exactly at `at`, as a view into the file. No digit there gives
// nullopt, so a result is never empty and callers can step over it by its size.
std::optional<Bytes> digits_at(Bytes file, size_t at) {
  size_t end = at;
  while (end < file.size() && is_digit(file[end])) ++end;
  if (end == at) return std::nullopt;
  return file.subspan(at, end - at);
}

template <class T>
std::optional<T> parse_number(Bytes digits) {
  T v{};
  auto* first = reinterpret_cast<const char*>(digits.data());
  // The whole run must convert. A value too large for T gives nullopt, not a truncated number:
  // "4294967296" fails as int32_t but parses as uint64_t.
  auto [ptr, ec] = std::from_chars(first, first + digits.size(), v);
  if (ec != std::errc() || ptr != first + digits.size()) return std::nullopt;
  return v;
}

// Full filter names and their abbreviations. check_single_filter reads this list last, after the
// branches for the LZW, JPX and JBIG2 names.
constexpr std::array<std::string_view, 17> kAllowedFilters = {"ASCIIHexDecode",
                                                              "ASCII85Decode",
                                                              "LZWDecode",
                                                              "FlateDecode",
                                                              "RunLengthDecode",
                                                              "CCITTFaxDecode",
                                                              "JBIG2Decode",
                                                              "DCTDecode",
                                                              "JPXDecode",
                                                              "Crypt",
                                                              "AHx",
                                                              "A85",
                                                              "LZW",
                                                              "Fl",
                                                              "RL",
                                                              "CCF",
                                                              "DCT"};

bool has_jbig2_globals(const Dict& params) {
  // A reference is enough by itself, whether or not its target can be read as a stream.
  return params.get_ref("JBIG2Globals").has_value() ||
         params.get<pdf_syntax::Stream>("JBIG2Globals").has_value();
}

bool stream_has_jbig2_globals(const Dict& dict) {
  auto params = dict.get<Object>("DecodeParms");
  if (!params) return false;
  if (const Dict* d = params->as_dict()) return has_jbig2_globals(*d);
  // /DecodeParms may be an array with an entry per filter. One entry with globals is enough;
  // entries are not matched to the position of JBIG2Decode in /Filter.
  if (const auto* a = params->as_array()) {
    for (const Object& e : check::collect_array_objects(*a))
      if (const Dict* d = e.as_dict(); d && has_jbig2_globals(*d)) return true;
  }
  return false;
}

}  // namespace

namespace check {

std::optional<uint64_t> find_length_value(const pdf_syntax::XRef& xref, Bytes file,
                                          size_t stream_at) {
  auto w = bytes::window_before(stream_at, 500);
  size_t key = npos;
  // Searches backwards for the last real key. In "/Length 20 /Length1 40" the first hit is
  // /Length1, which is_length_key rejects; the next round finds /Length, and the value read is 20.
  for (size_t to = w.to; to > w.from;) {
    size_t p = bytes::rfind(file, "/Length", w.from, to);
    if (p == npos) break;
    if (is_length_key(file, p)) {
      key = p;
      break;
    }
    // A match at p needs the bytes p to p + 6. Ending the range at p + 6 leaves out the last of
    // them, so the same hit cannot come back and the loop ends.
    to = p + 6;  // earlier occurrences only
  }
  if (key == npos) return std::nullopt;
  size_t p = skip(file, key + 7, is_length_space);
  auto first = digits_at(file, p);
  if (!first) return std::nullopt;
  size_t q = p + first->size();
  size_t r = skip(file, q, is_length_space);
  // A second number, then white space and 'R', makes a reference: "12 0 R" looks up object 12,
  // generation 0. "12/Filter" has no gap after the digits and "12 /Filter" has no second number,
  // so both give the direct value 12.
  if (r > q) {
    if (auto second = digits_at(file, r)) {
      size_t s = skip(file, r + second->size(), is_length_space);
      if (s > r + second->size() && s < file.size() && file[s] == 'R') {
        auto num = parse_number<int32_t>(*first);
        auto gen = parse_number<int32_t>(*second);
        // Once the text has the form of a reference, a failure must give nullopt; falling through
        // would return the object number as the length.
        if (!num || !gen) return std::nullopt;
        auto value = xref.get<int64_t>({*num, *gen});
        if (!value || *value < 0) return std::nullopt;
        return static_cast<uint64_t>(*value);
      }
    }
  }
  return parse_number<uint64_t>(*first);
}

void check_stream_length(RunContext& run) {
  Issues& issues = run.issues();
  const Bytes file = run.file();
  const size_t n = file.size();
  bytes::Occurrences length_keys(file, "/Length"), embedded(file, "/EmbeddedFile");
  ListedObjects listed(run);
  size_t pos = 0;
  while (true) {
    size_t k = bytes::find(file, "stream", pos);
    if (k == npos) return;
    // Moved before the tests below, so that each `continue` makes progress.
    pos = k + 6;
    if (k >= 3 && bytes::starts_with_at(file, k - 3, "end")) continue;
    size_t b = k;
    while (b > 0 && is_scan_space(file[b - 1])) --b;
    // A stream keyword follows its dictionary, so the last byte before it that is not white space
    // must be the '>' of ">>". Other uses of the word are passed over.
    if (b == 0 || file[b - 1] != '>') continue;
    size_t data;
    // With the keyword at 100, the data starts at 107 after LF and at 108 after CR LF. A CR alone
    // falls into the last branch.
    if (k + 6 < n && file[k + 6] == '\n') {
      data = k + 7;
    } else if (k + 7 < n && file[k + 6] == '\r' && file[k + 7] == '\n') {
      data = k + 8;
    } else {
      // A '>' before the word "stream" can also occur in other content, so the missing line end is
      // reported only when a real /Length key stands in the 500 bytes before.
      auto w = bytes::window_before(k, 500);
      if (length_keys.last_before(w.from, w.to,
                                  [&](size_t at) { return is_length_key(file, at); }) != npos)
        error(issues, "6.1.7.1", "Stream keyword not followed by required CR LF or LF end-of-line");
      continue;
    }
    size_t e = bytes::find(file, "endstream", data);
    if (e == npos) return;
    if (e == 0 || (file[e - 1] != '\n' && file[e - 1] != '\r')) {
      error(issues, "6.1.7.1", "endstream keyword not preceded by required end-of-line marker");
      return;
    }
    // Resuming after "endstream" keeps the word "stream" inside the data from being taken for a
    // keyword.
    pos = e + 9;
    auto declared = find_length_value(run.pdf().xref(), file, k);
    if (!declared) continue;
    // The bytes before the end-of-line marker ahead of "endstream"; with CR LF
    // the count that keeps the CR also passes.
    const bool crlf = file[e - 1] == '\n' && e >= 2 && file[e - 2] == '\r' && e - 2 >= data;
    const size_t marker = crlf ? 2 : 1;
    // With data at 100, CR LF at 150 and 151 and "endstream" at 152, the count is 50, and a
    // declared 51 passes as well. In an empty stream the line end before "endstream" is the one
    // that follows "stream", so e - marker falls below data and the count is 0, not a wrapped
    // size.
    const uint64_t actual = e - marker >= data ? e - marker - data : 0;
    if (*declared == actual || (crlf && *declared == actual + 1)) continue;
    auto w = bytes::window_before(k, 4096);
    // A nearby /EmbeddedFile exempts a stream from the length comparison only; the end-of-line
    // tests above have already run for it.
    if (embedded.within(w.from, w.to)) continue;
    // A stream of an object no cross-reference entry reaches is no part of
    // the document.
    if (!listed.contains(k)) continue;
    error(issues, "6.1.7.1-len",
          fmt::format("Stream Length mismatch: declared {}, actual {}", *declared, actual));
    // One mismatch stands for the whole file.
    return;
  }
}

void check_single_filter(Issues& issues, const Name& filter, uint8_t part, const Dict& dict) {
  const std::string_view name = filter.bytes_text();
  // The restricted names are tested before the allowed list because that list contains them too;
  // the other order would let LZWDecode through.
  if (name == "LZWDecode" || name == "LZW") {
    error(issues, part == 1 ? "6.1.10" : "6.1.8", "LZWDecode filter is forbidden in PDF/A");
  } else if (name == "JPXDecode") {
    if (part == 1) error(issues, "6.1.9", "JPXDecode (JPEG2000) forbidden in PDF/A-1");
  } else if (name == "JBIG2Decode") {
    if (stream_has_jbig2_globals(dict))
      error(issues, part == 1 ? "6.1.10" : "6.1.8", "JBIG2Decode with global segments");
  } else if (std::find(kAllowedFilters.begin(), kAllowedFilters.end(), name) ==
             kAllowedFilters.end()) {
    std::string_view rule = part == 1 ? "6.1.10" : part == 4 ? "6.1.8" : "6.1.7.2";
    error(issues, rule,
          fmt::format("Non-standard stream filter /{}", text::utf8_or(filter.as_bytes())));
  }
}

void check_stream_filters_cached(RunContext& run, const ObjectCache& cache, uint8_t part) {
  for (const Object& o : cache.objects) {
    const auto* s = o.as_stream();
    if (!s) continue;
    const Dict& dict = s->dict();
    auto filter = dict.get<Object>("Filter");
    if (!filter) continue;
    if (const Name* single = filter->as_name()) {
      check_single_filter(run.issues(), *single, part, dict);
    } else if (const auto* arr = filter->as_array()) {
      // The array is read up to its first element that is not a name. The dictionary goes along
      // because the JBIG2 test needs its /DecodeParms.
      auto it = arr->flex_iter();
      while (auto name = it.next<Name>()) check_single_filter(run.issues(), *name, part, dict);
    }
  }
}

void check_stream_empty_keys_cached(RunContext& run, const ObjectCache& cache) {
  for (const Object& o : cache.objects) {
    const auto* s = o.as_stream();
    if (!s) continue;
    for (const auto& [key, value] : entries_with_raw_values(s->dict())) {
      if (key.as_bytes().empty()) {
        error(run.issues(), "6.1.7.1", "Stream dictionary contains empty key");
        // The first empty key ends the check for the whole document, not just for this stream.
        return;
      }
    }
  }
}

void check_stream_external_refs_cached(RunContext& run, const ObjectCache& cache) {
  for (const Object& o : cache.objects) {
    const auto* s = o.as_stream();
    if (!s) continue;
    const Dict& dict = s->dict();
    if (dict.contains_key("FFilter"))
      error(run.issues(), "6.1.7.1",
            "Stream dictionary contains /FFilter key (external file reference)");
    if (dict.contains_key("FDecodeParms"))
      error(run.issues(), "6.1.7.1",
            "Stream dictionary contains /FDecodeParms key (external file reference)");
    auto type = dict.get<Name>("Type");
    // Only the type EmbeddedFile exempts /F, so a stream without /Type is reported. contains_key
    // asks for presence; the value of /F plays no part.
    if (!(type && *type == "EmbeddedFile") && dict.contains_key("F"))
      error(run.issues(), "6.1.7.1",
            "Stream dictionary contains /F file specification (external file reference)");
  }
}

}  // namespace check

namespace pdfa {

void check_stream_external_refs_raw(RunContext& run) {
  Issues& issues = run.issues();
  if (std::any_of(issues.begin(), issues.end(), [](const auto& i) { return i.rule == "6.1.7.1"; }))
    return;
  const Bytes file = run.file();
  for (std::string_view key : {"/FFilter", "/FDecodeParms"}) {
    bytes::Occurrences obj(file, "obj"), open(file, "<<");
    for (size_t at = bytes::find(file, key); at != npos; at = bytes::find(file, key, at + 1)) {
      auto w = bytes::window_before(at, 200);
      // Both "obj" and "<<" must stand in the 200 bytes before the key, as a sign that it belongs
      // to an object's dictionary and not to loose text.
      if (obj.within(w.from, w.to) && open.within(w.from, w.to)) {
        check::error(issues, "6.1.7.1",
                     fmt::format("Stream dictionary contains {} (external file reference)", key));
        return;
      }
    }
  }
  // Candidates in file order. The dictionary a /F belongs to opens at the last
  // "<<" before it; the balance of parentheses from there, kept as running
  // counts, tells whether the /F stands inside a literal string.
  bytes::Occurrences filespec(file, "/Filespec"), embedded(file, "/EmbeddedFile"),
      opi(file, "/OPI"), endstream(file, "endstream"), endobj(file, "endobj");
  StreamKeywords keyword(file);
  size_t walked = 0, open = npos;
  long balance = 0, balance_at_open = 0;
  for (size_t f = bytes::find(file, "/F"); f != npos; f = bytes::find(file, "/F", f + 1)) {
    // Goes on from where the previous candidate stopped, so the file is walked once however many
    // candidates there are.
    for (; walked < f; ++walked) {
      if (file[walked] == '<' && walked + 1 < f && file[walked + 1] == '<') {
        open = walked;
        // In "<< /T (a /F b) >>" the balance is 0 at the "<<" and 1 at the /F, so the comparison
        // below drops that /F as string text.
        balance_at_open = balance;
      }
      balance += file[walked] == '(' ? 1 : file[walked] == ')' ? -1 : 0;
    }
    if (f + 2 >= file.size()) break;
    uint8_t next = file[f + 2];
    // Longer names such as /Filter, /F1 or /F_x are other keys.
    if (next == '_' || is_digit(next) || is_letter(next)) continue;
    if (open == npos || open + 300 < f) continue;
    if (filespec.within(open, f) || embedded.within(open, f) || opi.within(open, f)) continue;
    if (balance != balance_at_open) continue;
    // The /F must be a key of the dictionary that the next "stream" keyword
    // opens: an "endobj" or "endstream" before that keyword means the /F
    // belongs to another object (an annotation's flags before an appearance
    // stream) or stands inside stream data.
    auto w = bytes::window_after(file, f, 200);
    size_t s = keyword.next(f);
    // The whole keyword must end within the window, 200 bytes from the /F; a more distant one is
    // not taken as belonging to this dictionary.
    if (s == npos || s + 6 > w.to) continue;
    if (endobj.within(f, s) || endstream.within(f, s)) continue;
    check::error(issues, "6.1.7.1",
                 "Stream dictionary contains /F file specification (external file reference)");
    return;
  }
}

}  // namespace pdfa

}  // namespace pdf_compliance
