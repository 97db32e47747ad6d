// Signature checks on the interactive form and the catalog: handlers,
// /ByteRange presence and extent, /Perms keys and reference keys forbidden
// with DocMDP. Nothing is verified cryptographically.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "pdf-compliance/core/collect.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;

constexpr size_t kMaxFieldDepth = 50;
// Shared /Kids can make a depth-bounded tree exponentially large.
constexpr size_t kMaxFieldNodes = 1000000;

std::optional<Array> catalog_fields(RunContext& run) {
  auto catalog = run.catalog();
  if (!catalog) return std::nullopt;
  auto acro = catalog->get<Dict>("AcroForm");
  if (!acro) return std::nullopt;
  return acro->get<Array>("Fields");
}

// Each signature field's signature dictionary, pre-order: a field, then its
// /Kids. Arrays end at their first element that is not a dictionary.
template <class Visit>
void walk_signatures(const Array& fields, size_t depth, size_t& nodes, Visit& visit) {
  if (depth > kMaxFieldDepth) return;
  auto it = fields.flex_iter();
  while (auto field = it.next<Dict>()) {
    if (++nodes > kMaxFieldNodes) return;
    auto ft = field->get<Name>("FT");
    if (ft && *ft == "Sig") {
      if (auto sig = field->get<Dict>("V")) visit(*sig);
    }
    if (auto kids = field->get<Array>("Kids")) walk_signatures(*kids, depth + 1, nodes, visit);
  }
}

template <class Visit>
void for_each_signature(RunContext& run, Visit visit) {
  auto fields = catalog_fields(run);
  if (!fields) return;
  size_t nodes = 0;
  walk_signatures(*fields, 0, nodes, visit);
}

std::optional<Dict> catalog_perms(RunContext& run) {
  auto catalog = run.catalog();
  if (!catalog) return std::nullopt;
  return catalog->get<Dict>("Perms");
}

}  // namespace

void check_signature_restrictions(RunContext& run) {
  static constexpr std::array<std::string_view, 3> kStandard = {"Adobe.PPKLite", "Adobe.PPKMS",
                                                                "Entrust.PPKEF"};
  for_each_signature(run, [&](const Dict& sig) {
    if (auto filter = sig.get<Name>("Filter")) {
      if (std::find(kStandard.begin(), kStandard.end(), filter->bytes_text()) == kStandard.end())
        warning(run.issues(), "6.10",
                fmt::format("Signature handler '{}' may not be standard",
                            text::utf8_or(filter->as_bytes())));
    }
    if (!sig.get<Array>("ByteRange"))
      error(run.issues(), "6.10", "Signature value missing /ByteRange");
  });
}

// What a signature's /ByteRange covers is a rule of ISO 19005-2 and -3
// (6.4.3); part 1 sets none, and the part 4 test files leave it to the
// signature's own standard.
void check_sig_byterange_coverage(RunContext& run) {
  if (run.part() != 2 && run.part() != 3) return;
  const auto file_size = static_cast<__int128>(run.file().size());
  for_each_signature(run, [&](const Dict& sig) {
    auto range = sig.get<Array>("ByteRange");
    if (!range) return;
    auto v = range->collect<int64_t>();
    if (v.size() != 4) return;
    if (v[0] != 0)
      error(run.issues(), "6.4.3",
            fmt::format("Signature ByteRange does not start at 0 (starts at {})", v[0]));
    const __int128 end = static_cast<__int128>(v[2]) + v[3];
    if (end != file_size)
      error(run.issues(), "6.4.3",
            fmt::format("Signature ByteRange does not cover entire file: b2+l2={} but file_size={}",
                        end, file_size));
  });
}

void check_docmdp_signature_restriction(RunContext& run) {
  auto perms = catalog_perms(run);
  if (!perms || !perms->get<Object>("DocMDP")) return;
  for_each_signature(run, [&](const Dict& sig) {
    auto refs = sig.get<Array>("Reference");
    if (!refs) return;
    auto it = refs->flex_iter();
    while (auto e = it.next<Object>()) {
      const Dict* ref = e->as_dict();
      if (!ref) continue;
      for (std::string_view key : {"DigestLocation", "DigestMethod", "DigestValue"})
        if (ref->contains_key(key))
          error(run.issues(), "6.1.12",
                fmt::format("Signature Reference dict contains /{} with DocMDP present", key));
    }
  });
}

void check_perms_dict(RunContext& run, uint8_t part) {
  if (part == 1) return;
  auto perms = catalog_perms(run);
  if (!perms) return;
  for (const auto& [key, value] : entries_with_raw_values(*perms)) {
    // A usage-rights signature beside (or instead of) DocMDP is permitted.
    if (key == "DocMDP" || key == "UR3") continue;
    error(run.issues(), part == 4 ? "6.1.11" : "6.1.12",
          fmt::format("Catalog /Perms contains invalid key /{} (only /DocMDP allowed)",
                      text::utf8_or(key.as_bytes())));
  }
}

}  // namespace pdf_compliance::check
