// The last word on a search-and-redact call: what a reader could still find
// of the term in the objects the saved file will hold. Text strings are
// scrubbed wherever the call answers for them; what it cannot change (a font
// program, a stream that does not decode) fails the call rather than letting
// a success leave the term readable.
#include "pdf-redact/residue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "mardo/signature_value.hpp"
#include "mardo/writer.hpp"
#include "pdf-manip/content_editor.hpp"
#include "pdf-manip/text_string.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/redact.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

using error::RedactError;
using objects::name_is;
using pdf_manip::text_string::text_string_to_utf8;
using tarnwick_mardo::Array;
using tarnwick_mardo::Bytes;
using tarnwick_mardo::Name;
using tarnwick_mardo::Stream;
using tarnwick_mardo::signature::Road;
namespace signature = tarnwick_mardo::signature;

// Nesting of direct objects followed; a deeper value is reported, not trusted.
constexpr int kMaxDepth = 64;

std::string_view view(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Strings of these keys hold operators and resource names (a default
// appearance and style), or the file's random identity: syntax, not text.
bool syntax_string_key(std::string_view key) { return key == "DA" || key == "DS"; }

// Name values that carry text to a reader: a font's name, a named destination.
bool text_name_key(std::string_view key) {
  return key == "BaseFont" || key == "FontName" || key == "D" || key == "Dest";
}

// Byte strings of a signature value: the signed digest (PKCS#7, its
// certificates in clear) and the certificates. Not text: a change beyond
// the term's own bytes would rewrite the whole value.
bool signature_bytes_key(std::string_view key) { return key == "Contents" || key == "Cert"; }

}  // namespace

// ---- searching

namespace {

// The text a data stream shows a reader: an XML packet's character data, or
// the decoded bytes themselves.
// Content no page draws is read by its string operands.
enum class DataKind { None, Xml, Bytes, Operands };

DataKind data_kind(const ResidueScope& scope, ObjectId id) {
  if (scope.undrawn.contains(id)) return DataKind::Operands;
  if (scope.content.contains(id) || scope.no_text.contains(id)) return DataKind::None;
  return scope.xmp.contains(id) || scope.xfa.contains(id) ? DataKind::Xml : DataKind::Bytes;
}

std::string undecodable(const std::string& name, const tarnwick_mardo::Error& e) {
  return fmt::format("{} stream data cannot be decoded ({})", name, tarnwick_mardo::to_string(e));
}

// The stream with the filters and parameters it names through references
// followed, as other readers follow them; none when it names none so.
std::optional<Stream> with_direct_filters(const Document& doc, const Stream& s) {
  Dictionary dict = s.dict;
  bool changed = false;
  const auto follow = [&](Object& v) {
    if (!v.reference()) return;
    if (const Object* target = objects::resolve(doc, &v)) {
      v = *target;
      changed = true;
    }
  };
  for (const char* key : {"Filter", "DecodeParms"}) {
    Object* v = dict.find(key);
    if (!v) continue;
    follow(*v);
    if (Array* a = v->array())
      for (Object& e : *a) follow(e);
  }
  if (!changed) return std::nullopt;
  return Stream::make(std::move(dict), s.content);
}

// The decoded data of a stream, taken from the budget.
std::expected<Bytes, std::string> decoded(const Document& doc, const Stream& s, ObjectId id,
                                          SearchBudget& budget, const ObjectNames& names = {}) {
  if (!s.dict.has("Filter")) {
    if (s.content.size() > budget.left)
      return std::unexpected(
          fmt::format("more than {} bytes of stream data to search", kMaxSearchedBytes));
    budget.left -= s.content.size();
    return s.content;
  }
  auto data = s.decompressed_content();
  if (!data)
    if (const auto direct = with_direct_filters(doc, s)) data = direct->decompressed_content();
  if (!data) return std::unexpected(undecodable(names(doc, id), data.error()));
  if (data->size() > budget.left)
    return std::unexpected(
        fmt::format("more than {} bytes of stream data to search", kMaxSearchedBytes));
  budget.left -= data->size();
  return std::move(*data);
}

// Changes whenever what decoding the stream gives may change.
std::size_t fingerprint(const Stream& s, DataKind kind) {
  std::string filters;
  for (const char* key : {"Filter", "DecodeParms"})
    if (const Object* v = s.dict.find(key)) filters += tarnwick_mardo::writer::object_bytes(*v);
  return std::hash<std::string_view>{}(view(s.content)) ^
         (std::hash<std::string>{}(filters)*31 + static_cast<std::size_t>(kind));
}

// Data that declares itself XML: its markup is syntax here too.
bool looks_like_xml(const Bytes& data) {
  std::string_view head = view(data).substr(0, 64);
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  while (!head.empty() && std::isspace(static_cast<unsigned char>(head.front())))
    head.remove_prefix(1);
  return head.starts_with("<?xml");
}

// An sfnt font program (TrueType, OpenType, or a collection's first font)
// with its table directory blanked: the tables' tags are structure. Other
// data comes back as it is.
const Bytes& without_sfnt_directory(const Bytes& data, Bytes& scratch) {
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(data[at]) << 8 | static_cast<std::size_t>(data[at + 1]);
  };
  if (data.size() < 12) return data;
  const std::string_view head(reinterpret_cast<const char*>(data.data()), 4);
  const bool sfnt =
      head == std::string_view("\0\1\0\0", 4) || head == "OTTO" || head == "true" || head == "typ1";
  if (!sfnt) return data;
  const std::size_t end = std::min(data.size(), 12 + 16 * u16(4));
  scratch.assign(data.begin(), data.end());
  std::fill(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(end), 0);
  return scratch;
}

std::size_t data_matches(const ResidueFinder& finder, DataKind kind, const Bytes& data) {
  if (kind == DataKind::Xml || looks_like_xml(data)) {
    std::string_view bytes = view(data);
    std::string text;
    if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE")) {
      text = xml_text(text_string_to_utf8(bytes));
    } else {
      text = xml_text(support::utf8_lossy(bytes));
    }
    return finder.in_text(text);
  }
  return finder.in_bytes(view(data)) ? 1 : 0;
}

// What the bytes no reader draws of a content stream show, read while the
// stream stays as it is. The page searches decode the same streams, so they
// are not taken from the budget; one that does not decode or parse shows
// nothing here (its reading answers for it).
std::optional<UndrawnBytes> undrawn_in(const Stream& s, const ResidueFinder& finder, bool drawn) {
  if (!s.dict.has("Filter")) return undrawn_bytes(s.content, finder, drawn);
  auto data = s.decompressed_content();
  if (!data) return std::nullopt;
  return undrawn_bytes(*data, finder, drawn);
}

// The pages drawing several streams joined, and the streams they hold.
struct JoinedContents {
  std::vector<std::vector<ObjectId>> lists;
  std::map<ObjectId, std::size_t> lists_of;  // the lists a stream is in
  explicit JoinedContents(const Document& doc) : lists(joined_contents(doc)) {
    for (const auto& list : lists)
      for (const ObjectId id : std::set<ObjectId>(list.begin(), list.end())) ++lists_of[id];
  }
  bool holds(ObjectId id) const { return lists_of.contains(id); }
  // Its streams can lose their operands for it alone: no other list holds them.
  bool own(const std::vector<ObjectId>& list) const {
    return std::all_of(list.begin(), list.end(), [&](ObjectId id) { return lists_of.at(id) == 1; });
  }
};

// What the bytes no reader draws of content show, as `count` finds it:
// kept under `id` while the content's fingerprint stays `print`.
template <class Count>
std::size_t remembered_undrawn(SearchBudget& budget, ObjectId id, std::size_t print,
                               Count&& count) {
  if (const auto known = budget.undrawn.find(id);
      known != budget.undrawn.end() && known->second.fingerprint == print)
    return known->second.matches;
  const std::size_t n = count();
  budget.undrawn[id] = {print, n};
  return n;
}

// What the bytes no reader draws of a list of joined streams show, kept by
// its last stream while none of them changes.
std::size_t joined_matches(const Document& doc, const std::vector<ObjectId>& list,
                           const ResidueFinder& finder, SearchBudget& budget) {
  std::size_t print = list.size();
  for (const ObjectId id : list) {
    auto o = doc.get_object(id);
    const Stream* s = o ? (*o)->stream() : nullptr;
    print = print * 31 + (s ? fingerprint(*s, DataKind::None) : 0);
  }
  return remembered_undrawn(budget, list.back(), print, [&] {
    const auto d = joined_undrawn(doc, list, finder);
    return d ? d->matches : 0;
  });
}

// `drawn`: content a page searched draws (see undrawn_bytes).
std::size_t undrawn_matches(const Stream& s, ObjectId id, bool drawn, const ResidueFinder& finder,
                            SearchBudget& budget) {
  const DataKind kind = drawn ? DataKind::None : DataKind::Operands;
  return remembered_undrawn(budget, id, fingerprint(s, kind), [&] {
    const auto d = undrawn_in(s, finder, drawn);
    return d ? d->matches : 0;
  });
}

// Calls `hit(where, count)` for each place of one object's values showing the term.
class ValueSearch {
 public:
  ValueSearch(const Document& doc, const ResidueFinder& finder, bool dests)
      : doc_(doc), finder_(finder), dests_(dests) {}

  template <class Hit>
  void dict(const Dictionary& d, int depth, Hit&& hit, Road road = Road::None) const {
    const bool signature = signature::is_signature_value(road, d, &doc_.objects);
    for (const auto& [k, v] : d) {
      if (dests_)
        if (const std::size_t n = finder_.in_text(support::utf8_lossy(k)))
          hit(fmt::format("/{}", k), n);
      if (signature && signature_bytes_key(k)) {
        bytes(v, k, depth, hit);
      } else {
        value(v, k, depth, hit, signature::road_of(road, k, d, &doc_.objects));
      }
    }
  }

  // A byte string (or an array of them): the term's bytes in it.
  template <class Hit>
  void bytes(const Object& v, std::string_view key, int depth, Hit&& hit) const {
    if (const auto* s = v.str()) {
      if (finder_.in_bytes(s->bytes)) hit(fmt::format("/{}", key), 1);
    } else if (const Array* a = v.array(); a && depth < kMaxDepth) {
      for (const Object& e : *a) bytes(e, key, depth + 1, hit);
    }
  }

  template <class Hit>
  void value(const Object& v, std::string_view key, int depth, Hit&& hit,
             Road road = Road::None) const {
    const auto where = [&] { return key.empty() ? std::string() : fmt::format("/{}", key); };
    if (const auto* s = v.str()) {
      if (syntax_string_key(key)) return;
      const std::size_t n = key == "RC" ? finder_.in_text(xml_text(text_string_to_utf8(s->bytes)))
                                        : finder_.in_string(s->bytes);
      if (n) hit(where(), n);
    } else if (const Name* n = v.name()) {
      if (text_name_key(key))
        if (const std::size_t found = finder_.in_text(support::utf8_lossy(n->bytes)))
          hit(where(), found);
    } else if (const Dictionary* d = v.dict()) {
      if (depth >= kMaxDepth) return hit(where() + " (nested too deeply to search)", 1);
      ValueSearch inner(doc_, finder_, key == "Dests");
      inner.dict(*d, depth + 1, hit, road);
    } else if (const Array* a = v.array()) {
      if (depth >= kMaxDepth) return hit(where() + " (nested too deeply to search)", 1);
      for (const Object& e : *a) value(e, key, depth + 1, hit, road);
    }
  }

 private:
  const Document& doc_;
  const ResidueFinder& finder_;
  bool dests_;
};

// Visits every object the call answers for; `hit(where, count, data)` for each
// place showing the term (`where()` gives its text; `data` names a stream
// whose data holds it, else null). A data stream that cannot be searched
// ends the walk with its reason, unless nothing reaches it (it is pruned).
template <class Hit>
std::expected<void, RedactError> search_objects(const Document& doc, const ResidueFinder& finder,
                                                const ResidueScope& scope, SearchBudget& budget,
                                                bool skip_counted, Hit&& hit) {
  // The scrub takes them out (see Scrubber::cut_undrawn); where it cannot,
  // they are data no scrub changes.
  const auto undrawn_hit = [&](ObjectId id, std::size_t n, bool cut) {
    hit(
        [&] {
          return fmt::format("{} content stream (bytes no reader draws)", scope.names(doc, id));
        },
        n, cut ? nullptr : &id);
  };
  const auto roads = signature::roads(doc.objects, doc.trailer);
  const JoinedContents joined(doc);
  for (const auto& list : joined.lists)
    if (!scope.foreign.contains(list.back()) && !scope.own.contains(list.back()))
      if (const std::size_t n = joined_matches(doc, list, finder, budget))
        undrawn_hit(list.back(), n, joined.own(list));
  for (const auto& [id, o] : doc.objects) {
    if (scope.foreign.contains(id) || scope.own.contains(id)) continue;
    const auto at = [&](const std::string& where, std::size_t n) {
      hit([&] { return fmt::format("{} {}", scope.names(doc, id), where); }, n, nullptr);
    };
    const ValueSearch search(doc, finder, scope.dests == id);
    if (skip_counted && scope.counted.contains(id)) {
      // A signature value written in a dictionary the page passes counted
      // (a widget's /V) is none of its texts: it counts here, as the same
      // value held as an object of its own does.
      if (const Dictionary* d = o.dict())
        for (const auto& [k, v] : *d) {
          const Road road = signature::road_of(roads.at(id), k, *d, &doc.objects);
          if (const Dictionary* inner = v.dict();
              inner && signature::is_signature_value(road, *inner, &doc.objects))
            search.value(v, k, 0, at, road);
        }
      continue;
    }
    const Stream* s = o.stream();
    if (!s) {
      if (const Dictionary* d = o.dict()) {
        search.dict(*d, 0, at, roads.at(id));
      } else {
        search.value(o, "", 0, at, roads.at(id));
      }
      continue;
    }
    search.dict(s->dict, 0, at, roads.at(id));
    // What the readings pass over is data here.
    if (scope.content.contains(id) && !joined.holds(id))
      if (const std::size_t n =
              undrawn_matches(*s, id, !scope.undrawn.contains(id), finder, budget))
        undrawn_hit(id, n, true);
    const DataKind kind = data_kind(scope, id);
    if (kind == DataKind::None) continue;
    const std::size_t print = fingerprint(*s, kind);
    std::size_t n = 0;
    if (const auto known = budget.known.find(id);
        known != budget.known.end() && known->second.fingerprint == print) {
      n = known->second.matches;
    } else {
      auto data = decoded(doc, *s, id, budget, scope.names);
      if (!data) {
        if (!scope.reachable.contains(id)) continue;
        return std::unexpected(RedactError::other(
            fmt::format("term may still be present after redaction: {}", data.error())));
      }
      if (kind == DataKind::Operands) {
        const UndrawnText text = undrawn_text(doc, id, *data, finder);
        n = text.matches;
        budget.known[id] = {print, n, text.cleared.has_value()};
      } else {
        Bytes scratch;
        n = data_matches(
            finder, kind,
            scope.font_programs.contains(id) ? without_sfnt_directory(*data, scratch) : *data);
        budget.known[id] = {print, n};
      }
    }
    if (n)
      hit(
          [&] {
            return fmt::format("{} {}", scope.names(doc, id),
                               kind == DataKind::Operands ? "content stream" : "stream data");
          },
          n, &id);
  }
  for (const auto& [key, v] : doc.trailer) {
    if (key == "ID") continue;  // random bytes of the file's identity
    ValueSearch(doc, finder, false).value(v, key, 0, [&](const std::string& where, std::size_t n) {
      hit([&] { return fmt::format("trailer {}", where); }, n, nullptr);
    });
  }
  return {};
}

}  // namespace

std::expected<ResidueCount, RedactError> count_residue(const Document& doc,
                                                       const ResidueFinder& finder,
                                                       const ResidueScope& scope,
                                                       SearchBudget& budget) {
  ResidueCount count;
  // Stream data the scrub replaces: embedded files, scripts, XMP and XFA
  // packets. Other data stays, unless nothing reaches it and it is pruned.
  const auto changeable = [&](ObjectId id) {
    if (scope.undrawn.contains(id)) {
      const auto known = budget.known.find(id);
      if (known != budget.known.end() && !known->second.clearable) return false;
    }
    return scope.undrawn.contains(id) || scope.embedded.contains(id) ||
           scope.scripts.contains(id) || scope.xmp.contains(id) || scope.xfa.contains(id) ||
           scope.piece_data.contains(id) || !scope.reachable.contains(id);
  };
  auto r = search_objects(doc, finder, scope, budget, true,
                          [&](const auto& where, std::size_t n, const ObjectId* data) {
                            count.matches += n;
                            if (data && !count.unchangeable && !changeable(*data)) {
                              count.unchangeable = where();
                              count.unchangeable_stream = *data;
                            }
                          });
  if (!r) return std::unexpected(std::move(r.error()));
  return count;
}

std::expected<std::optional<std::string>, RedactError> residue_location(const Document& doc,
                                                                        const ResidueFinder& finder,
                                                                        const ResidueScope& scope,
                                                                        SearchBudget& budget) {
  std::optional<std::string> first;
  auto r = search_objects(doc, finder, scope, budget, false,
                          [&](const auto& where, std::size_t, const ObjectId*) {
                            if (!first) first = where();
                          });
  if (!r) return std::unexpected(std::move(r.error()));
  return first;
}

// ---- scrubbing

namespace {

constexpr std::string_view kLetters = "XQZJKV";

// `text` (UTF-8) with every match overwritten by `letter`, whole characters
// at a time, until none is left (a replacement may join its neighbours into
// a new match).
std::string overwrite(std::string text, char letter, const TextMatcher& matcher) {
  for (int round = 0; round < 8; ++round) {
    const auto found = matcher.find_nonempty(text);
    if (found.empty()) break;
    const auto [s, e] = found.front();
    std::string repl;
    for (std::size_t i = s; i < e; ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) repl.push_back(letter);
    text.replace(s, e - s, repl);
  }
  return text;
}

// A text string with the term's characters replaced, written back as
// ASCII, PDFDocEncoding or UTF-16BE; none when no letter clears it.
std::optional<std::string> scrubbed(std::string_view bytes, const ResidueFinder& finder) {
  const std::string text = text_string_to_utf8(bytes);
  for (const char letter : kLetters) {
    std::string out =
        pdf_manip::text_string::utf8_to_text_string(overwrite(text, letter, finder.matcher()));
    if (!finder.in_string(out)) return out;
  }
  for (const char letter : kLetters) {
    std::string out(8, letter);
    if (!finder.in_string(out)) return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> replace_term(std::string_view bytes, const TextMatcher& matcher) {
  const std::string text = text_string_to_utf8(bytes);
  const auto clear = [&](const std::string& out) {
    return matcher.find_nonempty(text_string_to_utf8(out)).empty();
  };
  for (const char letter : kLetters) {
    std::string out = pdf_manip::text_string::utf8_to_text_string(overwrite(text, letter, matcher));
    if (clear(out)) return out;
  }
  return std::nullopt;
}

std::optional<std::string> replace_term_in_markup(std::string_view bytes,
                                                  const TextMatcher& matcher) {
  const std::string xml = text_string_to_utf8(bytes);
  for (const char letter : kLetters) {
    std::string out;
    for (std::size_t i = 0; i < xml.size();) {
      const std::size_t lt = std::min(xml.find('<', i), xml.size());
      out += overwrite(xml.substr(i, lt - i), letter, matcher);
      const std::size_t gt = std::min(xml.find('>', lt), xml.size());
      out.append(xml, lt, std::min(gt + 1, xml.size()) - lt);
      i = gt + 1;
    }
    std::string stored = pdf_manip::text_string::utf8_to_text_string(out);
    if (matcher.find_nonempty(xml_text(text_string_to_utf8(stored))).empty()) return stored;
  }
  return std::nullopt;
}

namespace {

// A name (font or destination) with the term's bytes replaced; a name that
// is not ASCII becomes eight letters.
std::optional<std::string> renamed(const std::string& bytes, const ResidueFinder& finder) {
  for (const char letter : kLetters) {
    std::string out = pdf_manip::text_string::is_ascii(bytes)
                          ? overwrite(bytes, letter, finder.matcher())
                          : std::string(8, letter);
    if (!finder.in_text(support::utf8_lossy(out))) return out;
  }
  return std::nullopt;
}

bool is_javascript_action(const Dictionary& d) {
  return d.find("JS") && name_is(d.find("S"), "JavaScript");
}

struct Scrubber {
  Document& doc;
  const ResidueFinder& finder;
  const ResidueScope& scope;
  SearchBudget& budget;
  const JoinedContents& joined;
  std::set<ObjectId> emptied_files;

  bool stream_holds(ObjectId id) {
    auto o = doc.get_object(id);
    const Stream* s = o ? (*o)->stream() : nullptr;
    if (!s) return false;
    auto data = decoded(doc, *s, id, budget);
    return data && data_matches(finder, DataKind::Bytes, *data) > 0;
  }

  void value(Object& v, std::string_view key, int depth, Road road = Road::None) {
    if (depth > kMaxDepth) return;
    if (const auto* s = v.str()) {
      if (key == "RC") {
        // Rich text: its character data loses the term, its markup stays.
        if (!finder.in_text(xml_text(text_string_to_utf8(s->bytes)))) return;
        auto out = replace_term_in_markup(s->bytes, finder.matcher());
        v = out ? Object::string(std::move(*out)) : Object::string("");
        return;
      }
      if (syntax_string_key(key) || !finder.in_string(s->bytes)) return;
      if (auto out = scrubbed(s->bytes, finder)) v = Object::string(std::move(*out));
    } else if (const Name* n = v.name()) {
      if (!text_name_key(key) || !finder.in_text(support::utf8_lossy(n->bytes))) return;
      if (auto out = renamed(n->bytes, finder)) v = Object(Name{std::move(*out)});
    } else if (Dictionary* d = v.dict()) {
      dict(*d, depth + 1, key == "Dests", road);
    } else if (Array* a = v.array()) {
      for (Object& e : *a) value(e, key, depth + 1, road);
    }
  }

  // A byte string that is not text keeps its length and every byte but the
  // term's own.
  void bytes(Object& v, int depth) {
    if (depth > kMaxDepth) return;
    if (auto* s = std::get_if<tarnwick_mardo::String>(&v.v)) {
      if (!finder.in_bytes(s->bytes)) return;
      if (auto out = finder.overwritten(s->bytes)) s->bytes = std::move(*out);
    } else if (Array* a = v.array()) {
      for (Object& e : *a) bytes(e, depth + 1);
    }
  }

  void dict(Dictionary& d, int depth, bool dests, Road road = Road::None) {
    if (is_javascript_action(d)) {
      // A script holding the term is dropped: the action stays, doing nothing.
      const Object* js = d.find("JS");
      const bool holds = js->reference()
                             ? stream_holds(*js->reference()) ||
                                   [&] {
                                     const Object* t = objects::resolve(doc, js);
                                     return t && t->str() && finder.in_string(t->str()->bytes);
                                   }()
                             : js->str() && finder.in_string(js->str()->bytes);
      if (holds) d.set("JS", Object::string(""));
    }
    if (dests) {
      // Named destinations are keys here: a key showing the term is renamed.
      Dictionary out;
      for (auto& [k, v] : d) {
        auto name = finder.in_text(support::utf8_lossy(k)) ? renamed(k, finder) : std::nullopt;
        value(v, k, depth);
        out.set(name.value_or(k), std::move(v));
      }
      d = std::move(out);
      return;
    }
    const bool signature = signature::is_signature_value(road, d, &doc.objects);
    for (auto& [k, v] : d) {
      if (signature && signature_bytes_key(k)) {
        bytes(v, depth);
      } else {
        value(v, k, depth, signature::road_of(road, k, d, &doc.objects));
      }
    }
  }

  // Bytes no reader draws that show the term go: the stream is written as
  // every reader draws it, every other byte kept.
  void cut_undrawn(ObjectId id, Stream& s, bool drawn) {
    if (undrawn_matches(s, id, drawn, finder, budget) == 0) return;
    Bytes bytes = s.dict.has("Filter") ? s.decompressed_content().value_or(Bytes{}) : s.content;
    const auto u = undrawn_bytes(bytes, finder, drawn);
    if (!u || u->edits.empty()) return;
    pdf_manip::content_editor::store_content(s, with_edits(bytes, u->edits));
  }

  // A page's joined streams, when they are its alone: read joined, each
  // written without its share of those bytes.
  void cut_joined(const std::vector<ObjectId>& list) {
    if (joined_matches(doc, list, finder, budget) == 0) return;
    auto u = joined_undrawn(doc, list, finder);
    if (!u) return;
    for (auto& [id, bytes] : u->streams)
      if (auto o = doc.get_object_mut(id); o && (*o)->stream())
        pdf_manip::content_editor::store_content(*(*o)->stream(), std::move(bytes));
  }

  // Data the call can replace: an embedded file is emptied, an XMP packet
  // becomes the scrubbed one, application data goes with the whole
  // /PieceInfo that holds it. Anything else stays for the check to report.
  void data(ObjectId id, Stream& s) {
    if (scope.content.contains(id) && !joined.holds(id))
      cut_undrawn(id, s, !scope.undrawn.contains(id));
    if (const auto piece = scope.piece_data.find(id); piece != scope.piece_data.end()) {
      auto bytes = decoded(doc, s, id, budget);
      if (!bytes || !data_matches(finder, DataKind::Bytes, *bytes)) return;
      const auto [container, is_form] = piece->second;
      if (auto o = doc.get_object_mut(container))
        if (Dictionary* d = container_dict(**o, is_form)) d->remove("PieceInfo");
      return;
    }
    if (scope.undrawn.contains(id)) {
      auto bytes = decoded(doc, s, id, budget);
      if (!bytes) return;
      UndrawnText text = undrawn_text(doc, id, *bytes, finder);
      if (text.matches > 0 && text.cleared)
        pdf_manip::content_editor::store_content(s, std::move(*text.cleared));
      return;
    }
    const bool embedded = scope.embedded.contains(id);
    const bool metadata = scope.xmp.contains(id);
    if (!embedded && !metadata) return;
    auto bytes = decoded(doc, s, id, budget);
    if (bytes && !data_matches(finder, metadata ? DataKind::Xml : DataKind::Bytes, *bytes)) return;
    s.dict.remove("Filter");
    s.dict.remove("DecodeParms");
    if (embedded) {
      s.dict.remove("Params");  // its size and checksum no longer hold
      s.content.clear();
      if (scope.pdfa) emptied_files.insert(id);
    } else {
      // The identification it carries over stays unless it shows the term.
      std::string packet = redact::scrubbed_xmp(bytes ? std::string_view(view(*bytes)) : "");
      const Bytes held(packet.begin(), packet.end());
      if (data_matches(finder, DataKind::Xml, held)) packet = redact::scrubbed_xmp({});
      s.content.assign(packet.begin(), packet.end());
    }
    s.dict.set("Length", Object(static_cast<std::int64_t>(s.content.size())));
  }
};

}  // namespace

void scrub_residue(Document& doc, const ResidueFinder& finder, const ResidueScope& scope,
                   SearchBudget& budget) {
  const JoinedContents joined(doc);
  Scrubber scrub{doc, finder, scope, budget, joined, {}};
  for (const auto& list : joined.lists)
    if (!scope.foreign.contains(list.back()) && joined.own(list)) scrub.cut_joined(list);
  const auto roads = signature::roads(doc.objects, doc.trailer);
  for (auto& [id, o] : doc.objects) {
    if (scope.foreign.contains(id)) continue;
    if (Stream* s = o.stream()) {
      scrub.dict(s->dict, 0, false, roads.at(id));
      scrub.data(id, *s);
    } else if (Dictionary* d = o.dict()) {
      scrub.dict(*d, 0, scope.dests == id, roads.at(id));
    } else {
      scrub.value(o, "", 0, roads.at(id));
    }
  }
  for (auto& [key, v] : doc.trailer)
    if (key != "ID") scrub.value(v, key, 0);
  drop_attachments(doc, scrub.emptied_files);
}

}  // namespace pdf_redact::search_redact
