// ICCBased colour spaces: /N against the embedded profile and the alternate
// space, and CMYK profiles reused from the output intent or a transparency
// group.
#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/device_color.hpp"
#include "pdf-compliance/color/icc_header.hpp"
#include "pdf-compliance/color/output_intent.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;
using pdf_syntax::ObjectIdentifier;
using pdf_syntax::ObjRef;
using pdf_syntax::Stream;

namespace {

// Knows fewer signatures than icc_signature_components. For a signature not listed here the caller
// makes no comparison at all.
std::optional<unsigned> profile_space_count(ProfileBytes sig) {
  std::string_view s = text::view(sig);
  if (s == "CMYK") return 4;
  if (s == "GRAY") return 1;
  if (s == "Lab " || s == "RGB ") return 3;
  return std::nullopt;
}

// Only the three device spaces have a fixed count here; another name gives none and is not judged.
std::optional<unsigned> alternate_count(const Name& n) {
  if (n == "DeviceGray") return 1;
  if (n == "DeviceRGB") return 3;
  if (n == "DeviceCMYK") return 4;
  return std::nullopt;
}

// The ICC profile stream of [/ICCBased stream].
std::optional<Stream> iccbased_stream(ElementReader it) {
  // Elements are read as resolved objects, so the profile stream is found behind a reference. An
  // array with another family name, or without a stream in second place, gives none.
  auto first = it.next<Object>();
  if (!first || !first->as_name() || !(*first->as_name() == "ICCBased")) return std::nullopt;
  auto second = it.next<Object>();
  if (!second || !second->as_stream()) return std::nullopt;
  return *second->as_stream();
}

// Tests one colour space of a page. A missing /N is reported, and without a usable count the two
// comparisons that depend on it are skipped.
void check_iccbased_entry(RunContext& run, const Name& key, const Stream& profile,
                          const std::string& loc) {
  Issues& issues = run.issues();
  const Dict& d = profile.dict();
  const std::string name = name_text(key);
  if (!d.contains_key("N"))
    error_at(issues, "6.2.3.2", fmt::format("ICCBased CS '{}' missing required /N key", name), loc);
  auto n = integer_entry(d, "N");
  // A value outside the 32-bit range is treated like an unreadable one, so no comparison follows.
  if (n && (*n < INT32_MIN || *n > INT32_MAX)) n.reset();
  if (!n) return;
  // The colour space signature ends at byte 19, so a shorter profile is not read. If the stream
  // cannot be decoded, only this test is skipped and the alternate is still tested.
  if (auto bytes = run.decode(profile); bytes && bytes->size() >= 20) {
    ProfileBytes sig = icc_color_space(*bytes);
    // The expected count is widened to a signed type so that a negative /N compares correctly.
    // With /N 3 and a CMYK profile, 4 differs from 3 and the issue is raised.
    if (auto want = profile_space_count(sig); want && int64_t{*want} != *n)
      error_at(issues, "6.2.3.2",
               fmt::format("ICCBased CS '{}' has /N {} but ICC profile color space is '{}' "
                           "(expects N={})",
                           name, *n, text::utf8_or(sig, "?"), *want),
               loc);
  }
  auto alt = d.get<Name>("Alternate");
  if (!alt) return;
  if (auto want = alternate_count(*alt); want && int64_t{*want} != *n)
    error_at(issues, "6.2.4.2",
             fmt::format("ICCBased CS '{}' has N={} but Alternate={} expects {} components", name,
                         *n, name_text(*alt), *want),
             loc);
}

}  // namespace

// Looks at the colour spaces in each page's resources, whether or not the content selects them.
void check_iccbased_alternate(RunContext& run) {
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    auto res = shared_dict_or_lookup(run, pages.get(i).page_dict(), "Resources");
    if (!res) continue;
    auto cs = shared_dict(run, *res, "ColorSpace");
    if (!cs) continue;
    const std::string loc = page_location(i);
    for_each_entry(run, *cs, [&](const Name& key, const RawValue& raw) {
      auto arr = shared_array(run, raw, cs->ctx());
      // Second attempt for a reference that did not yield an array, by its object number.
      if (!arr && raw.as_ref()) arr = cs->ctx().xref().get<Array>(raw.as_ref()->id());
      if (!arr) return;
      if (auto profile = iccbased_stream(kept_elements(run, *arr)))
        check_iccbased_entry(run, key, *profile, loc);
    });
  }
}

namespace {

// Hashes a reference by its object identifier, so that references can be kept in an unordered set.
struct RefHash {
  size_t operator()(const ObjRef& r) const { return pdf_syntax::ObjectIdentifierHash()(r.id()); }
};

// Profiles the candidates are compared with.
struct References {
  std::unordered_set<ObjRef, RefHash> refs;
  std::vector<DecodedBytes> bytes;

  void add(RunContext& run, const pdf_syntax::XRef& xref, ObjRef ref) {
    auto s = xref.get<Stream>(ref.id());
    if (!s) return;
    auto n = s->dict().get<pdf_syntax::Number>("N");
    // Profiles with fewer than four components are left out, which limits the comparison to CMYK.
    // The candidates pass the same filter before their bytes are compared.
    if (!n || !n->is_integer() || n->integer_value() < 4) return;
    // The reference is kept before decoding, so a profile that cannot be decoded is still
    // recognised when the same object is reused.
    refs.insert(ref);
    if (auto b = run.decode(*s)) bytes.push_back(std::move(b));
  }
};

// The second element of a colour-space array when written as a reference.
std::optional<ObjRef> icc_based_profile_ref(ElementReader it) {
  // The first element is skipped without looking at its name, so a reference in second place is
  // returned for other families too. The comparison with the collected profiles sorts out those
  // that are no match.
  if (!it.next_raw()) return std::nullopt;
  auto second = it.next_raw();
  if (!second || !second->as_ref()) return std::nullopt;
  return *second->as_ref();
}

void collect_output_intent_profile_refs(const Dict& d, std::vector<ObjRef>& out) {
  auto arr = d.get<Array>("OutputIntents");
  if (!arr) return;
  auto it = arr->flex_iter();
  // An output intent whose profile is not given as a reference adds nothing.
  while (auto oi = it.next<Dict>())
    if (auto ref = oi->get_ref("DestOutputProfile")) out.push_back(*ref);
}

// The colour-space names a content stream selects with cs or CS, as the
// resource keys' bytes (#xx escapes read).
std::unordered_set<std::string> selected_space_names(std::span<const uint8_t> content) {
  std::unordered_set<std::string> out;
  std::string_view previous;
  for_each_content_token(content, [&](std::string_view t) {
    // The operand comes directly before its operator, so remembering one token is enough. The
    // length test leaves out a lone slash, which names nothing.
    if ((t == "cs" || t == "CS") && previous.size() > 1 && previous.front() == '/') {
      std::string name;
      for (size_t i = 1; i < previous.size(); ++i) {
        auto hex = [](char c) -> int {
          if (c >= '0' && c <= '9') return c - '0';
          if (c >= 'a' && c <= 'f') return c - 'a' + 10;
          if (c >= 'A' && c <= 'F') return c - 'A' + 10;
          return -1;
        };
        // Decodes an escape only if two hex digits follow: /CS#31 has 3 and 1, which give 0x31, so
        // the name is CS1. A # without two digits is kept as it stands.
        if (previous[i] == '#' && i + 2 < previous.size() && hex(previous[i + 1]) >= 0 &&
            hex(previous[i + 2]) >= 0) {
          name += static_cast<char>(hex(previous[i + 1]) << 4 | hex(previous[i + 2]));
          // Skips the two digits; the loop's own increment moves past the # sign.
          i += 2;
        } else {
          name += previous[i];
        }
      }
      out.insert(std::move(name));
    }
    // Keeps a view and not a copy, which relies on the token's bytes staying in place until the
    // next call.
    previous = t;
  });
  return out;
}

// The colour-space resources of a page or form XObject, with the names its
// content selects: only a space the content selects is in use.
struct CandidateSpaces {
  Dict spaces;
  std::unordered_set<std::string> selected;
};

// With a page index, the object must be that page's dictionary, and the content is the page's.
// Without one it must be a form XObject stream, whose own data is the content. Missing resources,
// colour spaces, content or selections all give none.
std::optional<CandidateSpaces> candidate_spaces(RunContext& run, const Object& o,
                                                std::optional<size_t> page) {
  std::optional<Dict> res;
  DecodedBytes content;
  if (page) {
    res = shared_dict(run, *o.as_dict(), "Resources");
    if (!res) return std::nullopt;
    content = run.page_content(*page);
  } else if (const Stream* s = o.as_stream()) {
    if (!name_is(s->dict(), "Type", "XObject") || !name_is(s->dict(), "Subtype", "Form"))
      return std::nullopt;
    res = shared_dict(run, s->dict(), "Resources");
    if (!res) return std::nullopt;
    content = run.decode(*s);
  } else {
    return std::nullopt;
  }
  auto spaces = shared_dict(run, *res, "ColorSpace");
  if (!spaces || !content) return std::nullopt;
  auto selected = selected_space_names(*content);
  if (selected.empty()) return std::nullopt;
  return CandidateSpaces{*spaces, std::move(selected)};
}

// Finds the profile of an ICCBased space, or of one that serves as alternate of a DeviceN or
// Separation space. In [/Separation /Spot [/ICCBased 12 0 R] 13 0 R] the second element is a name,
// so the third is read and gives 12 0 R.
std::optional<ObjRef> candidate_of(RunContext& run, const Array& cs) {
  if (auto ref = icc_based_profile_ref(kept_elements(run, cs))) return ref;
  // The first attempt used up its own reader, so the array is read again from the start.
  auto it = kept_elements(run, cs);
  auto first = it.next<Object>();
  if (!first || !first->as_name()) return std::nullopt;
  if (!(*first->as_name() == "DeviceN") && !(*first->as_name() == "Separation"))
    return std::nullopt;
  if (!it.next<Object>()) return std::nullopt;
  auto alt = it.next<Array>();
  if (!alt) return std::nullopt;
  return icc_based_profile_ref(ElementReader(*alt));
}

}  // namespace

// Works in two passes. The first gathers the CMYK profiles of the output intents, in the catalog
// and in the pages, and of the transparency groups. The second looks at the spaces that page and
// form contents select and stops reporting at the first one that reuses a gathered profile, so a
// document gets at most one issue from here.
void check_iccbased_cmyk_not_identical_to_outputintent(RunContext& run) {
  if (output_intent_has_invalid_device_class(run)) return;
  const auto& xref = run.pdf().xref();
  References ref;
  std::vector<ObjRef> intent_refs;
  if (auto catalog = run.catalog()) collect_output_intent_profile_refs(*catalog, intent_refs);
  for (const auto& page : run.pdf().pages().pages())
    collect_output_intent_profile_refs(page.page_dict(), intent_refs);
  for (const ObjRef& r : intent_refs) ref.add(run, xref, r);

  // This walk must be complete before candidates are compared, since a group may come later in the
  // object order than the content it is compared with.
  for_each_object(run, [&](size_t, const Object& o) {
    auto d = pdf_syntax::dict_or_stream(o);
    if (!d) return;
    auto group = get_or_lookup<Dict>(d->first, "Group");
    if (!group) return;
    auto cs = group->get<Array>("CS");
    if (!cs) return;
    if (auto r = icc_based_profile_ref(ElementReader(*cs))) ref.add(run, xref, *r);
  });
  if (ref.refs.empty() && ref.bytes.empty()) return;

  // Page objects by the bytes of their dictionaries, for their content.
  std::unordered_map<std::string_view, size_t> page_of;
  const auto& pages = run.pdf().pages();
  // The keys are views into the page dictionaries, not copies. Of two pages with identical bytes,
  // emplace keeps the first.
  for (size_t i = 0; i < pages.len(); ++i)
    page_of.emplace(text::view(pages.get(i).page_dict().data()), i);

  // The walks are driven by callbacks that return nothing, so this flag makes the remaining calls
  // return at once after a report.
  bool done = false;
  for_each_object(run, [&](size_t index, const Object& o) {
    if (done) return;
    std::optional<size_t> page;
    if (const Dict* d = o.as_dict()) {
      // A plain dictionary counts only as a known page. Streams skip this block with no page index
      // and are tested as forms.
      if (!name_is(*d, "Type", "Page")) return;
      auto it = page_of.find(text::view(d->data()));
      if (it == page_of.end()) return;
      page = it->second;
    }
    auto candidates = candidate_spaces(run, o, page);
    if (!candidates) return;
    for_each_entry_as<Array>(run, candidates->spaces, [&](const Name& key, const Array& arr) {
      if (done || !candidates->selected.contains(std::string(key.bytes_text()))) return;
      auto cand = candidate_of(run, arr);
      if (!cand) return;
      // Comparing references comes first because it needs no decoding and also covers profiles
      // whose bytes could not be read.
      if (ref.refs.contains(*cand)) {
        error(run.issues(), "6.2.4.2",
              fmt::format("ICCBased colorspace '{}' (obj {}) reuses the same ICC profile object as "
                          "the OutputIntent DestOutputProfile or transparency group color space",
                          name_text(key), index));
        done = true;
        return;
      }
      if (ref.bytes.empty()) return;
      auto s = xref.get<Stream>(cand->id());
      if (!s) return;
      auto n = s->dict().get<pdf_syntax::Number>("N");
      if (!n || !n->is_integer() || n->integer_value() < 4) return;
      auto bytes = run.decode(*s);
      if (!bytes) return;
      for (const auto& r : ref.bytes) {
        // Copies count as the same by profile ID, not by bytes alone: two profiles with equal
        // stored IDs match here even if other bytes differ.
        if (!same_profile_by_id(*bytes, *r)) continue;
        error(run.issues(), "6.2.4.2",
              fmt::format("ICCBased colorspace '{}' (obj {}) uses a CMYK ICC profile with "
                          "identical content to the OutputIntent DestOutputProfile (different "
                          "stream objects but same profile bytes)",
                          name_text(key), index));
        done = true;
        return;
      }
    });
  });
}

}  // namespace pdf_compliance::check
