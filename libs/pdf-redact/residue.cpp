// The last word on a search-and-redact call: every object the saved file
// will hold is searched for the term's bytes; plain text strings the
// redaction can own are scrubbed, and anything else still holding the term
// fails the call rather than letting a success leave it in the file.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "pdf-redact/text_removal.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Stream;

// Nesting of direct objects followed; deeper values are still searched by
// the byte check of their holder's parts but not rewritten.
constexpr int kMaxDepth = 64;

bool fold_equal(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

ResidueFinder::ResidueFinder(std::string_view term, const TextMatcher& matcher, bool case_sensitive,
                             bool use_regex)
    : matcher_(matcher), case_sensitive_(case_sensitive), use_regex_(use_regex) {
  if (use_regex || term.empty()) return;
  needles_.emplace_back(term);
  // Latin-1 / PDFDocEncoding bytes where every character fits in one byte.
  std::string latin1;
  std::string utf16;
  bool fits = true, wide = false;
  for (std::size_t i = 0; i < term.size();) {
    const auto lead = static_cast<unsigned char>(term[i]);
    char32_t c = lead;
    std::size_t n = 1;
    if (lead >= 0xF0)
      c = lead & 0x07, n = 4;
    else if (lead >= 0xE0)
      c = lead & 0x0F, n = 3;
    else if (lead >= 0xC0)
      c = lead & 0x1F, n = 2;
    for (std::size_t k = 1; k < n && i + k < term.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(term[i + k]) & 0x3F);
    i += n;
    if (c > 0xFF) fits = false;
    if (c > 0x7F) wide = true;
    latin1.push_back(static_cast<char>(c & 0xFF));
    if (c > 0xFFFF) {
      const char32_t v = c - 0x10000;
      const char32_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
      for (const char32_t u : {hi, lo}) {
        utf16.push_back(static_cast<char>(u >> 8));
        utf16.push_back(static_cast<char>(u & 0xFF));
      }
    } else {
      utf16.push_back(static_cast<char>(c >> 8));
      utf16.push_back(static_cast<char>(c & 0xFF));
    }
  }
  if (fits && wide) needles_.push_back(latin1);
  needles_.push_back(utf16);
}

bool ResidueFinder::in_bytes(std::string_view bytes) const {
  if (use_regex_) return !matcher_.find_nonempty(support::utf8_lossy(bytes)).empty();
  for (const std::string& n : needles_) {
    const auto it = case_sensitive_
                        ? std::search(bytes.begin(), bytes.end(), n.begin(), n.end())
                        : std::search(bytes.begin(), bytes.end(), n.begin(), n.end(), fold_equal);
    if (it != bytes.end()) return true;
  }
  return false;
}

bool ResidueFinder::in_string(const std::string& bytes) const {
  return in_bytes(bytes) || !matcher_.find_nonempty(text_string(bytes)).empty();
}

namespace {

// `bytes` with the term's characters replaced by a letter it does not
// match, or nothing when no replacement clears it.
std::optional<std::string> scrubbed(const std::string& bytes, const ResidueFinder& finder,
                                    const TextMatcher& matcher) {
  std::string text = text_string(bytes);
  for (const char letter : std::string_view("XQZJKV")) {
    std::string out = text;
    for (int round = 0; round < 8; ++round) {
      const auto found = matcher.find_nonempty(out);
      if (found.empty()) break;
      for (const auto& [s, e] : found) {
        // Whole characters: the later bytes of a multi-byte one go.
        std::string repl;
        for (std::size_t i = s; i < e; ++i)
          if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) repl.push_back(letter);
        out.replace(s, e - s, repl);
        break;  // offsets after this one moved
      }
    }
    const bool ascii = std::all_of(out.begin(), out.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) out.insert(0, "\xEF\xBB\xBF");
    if (!finder.in_string(out)) return out;
  }
  for (const char letter : std::string_view("XQZJKV")) {
    std::string out(8, letter);
    if (!finder.in_string(out)) return out;
  }
  return std::nullopt;
}

bool is_javascript_action(const Dictionary& d) {
  const Object* s = d.find("S");
  return d.find("JS") && s && s->name() && s->name()->bytes == "JavaScript";
}

bool stream_holds(const Stream& s, const ResidueFinder& finder) {
  auto decoded = s.decompressed_content();
  const Bytes& data = decoded ? *decoded : s.content;
  return finder.in_bytes({reinterpret_cast<const char*>(data.data()), data.size()}) ||
         (decoded &&
          finder.in_bytes({reinterpret_cast<const char*>(s.content.data()), s.content.size()}));
}

struct Scrubber {
  Document& doc;
  const ResidueFinder& finder;
  const TextMatcher& matcher;

  void value(Object& v, int depth) {
    if (depth > kMaxDepth) return;
    if (const auto* s = v.str()) {
      if (!finder.in_string(s->bytes)) return;
      if (auto out = scrubbed(s->bytes, finder, matcher)) v = Object::string(std::move(*out));
    } else if (Dictionary* d = v.dict()) {
      dict(*d, depth + 1);
    } else if (Array* a = v.array()) {
      for (Object& e : *a) value(e, depth + 1);
    }
  }

  void dict(Dictionary& d, int depth) {
    if (is_javascript_action(d)) {
      // A script holding the term is dropped: the action stays, doing nothing.
      const Object* js = d.find("JS");
      const ObjectId* r = js->reference();
      const Object* target = r ? [&]() -> const Object* {
        auto t = doc.get_object(*r);
        return t ? *t : nullptr;
      }()
          : js;
      const bool holds = target && ((target->str() && finder.in_string(target->str()->bytes)) ||
                                    (target->stream() && stream_holds(*target->stream(), finder)));
      if (holds) d.set("JS", Object::string(""));
    }
    for (auto& [key, v] : d) value(v, depth);
  }
};

}  // namespace

void scrub_residue(Document& doc, const ResidueFinder& finder, const TextMatcher& matcher) {
  Scrubber scrub{doc, finder, matcher};
  for (auto& [id, o] : doc.objects) {
    if (Stream* s = o.stream())
      scrub.dict(s->dict, 0);
    else
      scrub.value(o, 0);
  }
  for (auto& [key, v] : doc.trailer)
    if (key != "ID" && key != "Encrypt") scrub.value(v, 0);
}

namespace {

std::optional<std::string> find_in_dict(const Dictionary& d, const ResidueFinder& finder,
                                        int depth);

std::optional<std::string> find_in(const Object& v, const ResidueFinder& finder,
                                   std::string_view key, int depth) {
  const auto here = [&] { return std::string(key.empty() ? "" : fmt::format("/{}", key)); };
  if (const auto* s = v.str()) {
    if (finder.in_string(s->bytes)) return here();
  } else if (const auto* n = v.name()) {
    if (finder.in_bytes(n->bytes)) return here();
  } else if (const Dictionary* d = v.dict()) {
    if (depth > kMaxDepth) return here();  // too deep to vouch for
    return find_in_dict(*d, finder, depth + 1);
  } else if (const Array* a = v.array()) {
    if (depth > kMaxDepth) return here();
    for (const Object& e : *a)
      if (auto w = find_in(e, finder, key, depth + 1)) return w;
  }
  return std::nullopt;
}

std::optional<std::string> find_in_dict(const Dictionary& d, const ResidueFinder& finder,
                                        int depth) {
  for (const auto& [k, e] : d) {
    if (finder.in_bytes(k)) return fmt::format("/{}", k);
    if (auto w = find_in(e, finder, k, depth)) return w;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> residue_location(const Document& doc, const ResidueFinder& finder) {
  for (const auto& [id, o] : doc.objects) {
    const Stream* s = o.stream();
    if (auto w = s ? find_in_dict(s->dict, finder, 0) : find_in(o, finder, "", 0))
      return fmt::format("object {} {}", id.number, *w);
    if (s && stream_holds(*s, finder)) return fmt::format("object {} stream data", id.number);
  }
  for (const auto& [key, v] : doc.trailer) {
    if (key == "ID") continue;  // random bytes of the file's identity
    if (finder.in_bytes(key)) return fmt::format("trailer /{}", key);
    if (auto w = find_in(v, finder, key, 0)) return fmt::format("trailer {}", *w);
  }
  return std::nullopt;
}

}  // namespace pdf_redact::search_redact
