// Embedded files per part: none in PDF/A-1; file specifications that embed
// their file in PDF/A-2; for PDF/A-3 and PDF/A-4 /F, /UF, /AFRelationship, a
// MIME type, registration in the name tree and association through /AF.
#include <fmt/format.h>

#include <set>
#include <utility>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/driver.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/walk.hpp"
#include "pdf-compliance/metadata/strings.hpp"

namespace pdf_compliance {

namespace {

using check::Node;
using check::WalkGuard;
using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;
using pdf_syntax::Stream;

std::optional<Dict> names_dict(RunContext& run) {
  auto catalog = run.catalog();
  return catalog ? catalog->get<Dict>("Names") : std::nullopt;
}

// The catalog's /Names has an /EmbeddedFiles entry written in place or
// naming an object that resolves.
bool has_embedded_files_tree(RunContext& run) {
  auto names = names_dict(run);
  return names && check::resolves(*names, "EmbeddedFiles");
}

bool catalog_af_is_array(RunContext& run) {
  auto catalog = run.catalog();
  return catalog && catalog->get<Array>("AF").has_value();
}

// The (key, value) pairs of a name-tree node's /Names array whose value is a
// dictionary, references resolved, up to the first element that does not read.
template <class Visit>
void for_each_pair_dict(const Dict& node, Visit&& visit) {
  auto names = node.get<Array>("Names");
  if (!names) return;
  auto it = names->flex_iter();
  while (auto key = it.next<Object>()) {
    auto value = it.next<Object>();
    if (!value) return;
    if (const Dict* d = value->as_dict())
      if (!visit(*d)) return;
  }
}

// The /F stream of a file specification's /EF dictionary.
std::optional<Stream> embedded_stream(const Dict& spec) {
  auto ef = spec.get<Dict>("EF");
  return ef ? ef->get<Stream>("F") : std::nullopt;
}

// A value counts as present unless absent, null or an unresolvable reference.
bool present(const Dict& d, std::string_view key) {
  auto v = d.get<Object>(key);
  return v && !v->is_null();
}

bool is_filespec(const Object& o) {
  const Dict* d = o.as_dict();
  if (!d) return false;
  auto type = d->get<Name>("Type");
  if (!type || type->bytes_text().size() != 8) return false;
  std::string_view t = type->bytes_text();
  for (size_t i = 0; i < 8; ++i)
    if ((t[i] | 0x20) != "filespec"[i]) return false;
  return true;
}

// Calls `visit(dict)` for every file specification among all objects, in
// file order, until it returns false. The run's object cache holds them
// when the file is small enough; otherwise they are read one by one.
template <class Visit>
void for_each_filespec(RunContext& run, Visit&& visit) {
  if (run.objects().filled) {
    for (const Object& o : run.objects().objects)
      if (is_filespec(o) && !visit(*o.as_dict())) return;
    return;
  }
  auto it = run.pdf().objects();
  while (auto o = it.next())
    if (is_filespec(*o) && !visit(*o->as_dict())) return;
}

std::string_view part_rule(uint8_t part) { return part == 4 ? "6.9" : "6.8"; }

void walk_name_tree_filespec(const Node& node, std::string_view rule, WalkGuard& guard,
                             Issues& issues) {
  for_each_pair_dict(node.dict, [&](const Dict& spec) {
    auto stream = embedded_stream(spec);
    if (!stream) return true;
    // /Type is optional on an embedded file stream; only a wrong one is a fault.
    auto type = stream->dict().get<Name>("Type");
    if (stream->dict().contains_key("Type") && !(type && *type == "EmbeddedFile"))
      check::error(issues, rule, "EmbeddedFile stream missing /Type /EmbeddedFile");
    return true;
  });
  if (auto kids = node.dict.get<Array>("Kids"))
    check::for_each_dict_node(*kids, guard, [&](const Node& kid, size_t) {
      walk_name_tree_filespec(kid, rule, guard, issues);
    });
}

void check_embedded_file_spec_keys(RunContext& run, uint8_t part) {
  if (part != 3 && part != 4) return;
  auto names = names_dict(run);
  auto tree = names ? names->get<Dict>("EmbeddedFiles") : std::nullopt;
  if (!tree) return;
  const std::string_view rule = part_rule(part);
  Issues& issues = run.issues();
  check::FindingCap cap(issues);
  for_each_pair_dict(*tree, [&](const Dict& spec) {
    if (!spec.contains_key("EF")) return true;
    if (!present(spec, "F")) check::error(issues, rule, "File specification missing /F key");
    if (!present(spec, "UF")) check::error(issues, rule, "File specification missing /UF key");
    if (!present(spec, "AFRelationship"))
      check::error(issues, rule, "File specification missing /AFRelationship key");
    if (auto stream = embedded_stream(spec)) {
      auto subtype = stream->dict().get<Name>("Subtype");
      if (!subtype) {
        check::error(issues, rule, "Embedded file stream missing /Subtype (MIME type)");
      } else if (subtype->bytes_text().find('/') == std::string_view::npos) {
        check::error(
            issues, rule,
            fmt::format("Embedded file stream has invalid MIME type '{}' (missing subtype)",
                        text::utf8_or(subtype->as_bytes(), "")));
      }
    }
    return !cap.full();
  });
}

// The file specifications some object associates through its /AF array
// (ISO 19005-3 6.8: with the document or with a part of it: a page, an
// annotation, an XObject, a structure element), and at part 4 those a
// FileAttachment annotation attaches, as the test files have it.
std::set<std::pair<const uint8_t*, size_t>> associated_specs(RunContext& run, uint8_t part) {
  std::set<std::pair<const uint8_t*, size_t>> out;
  auto add_af = [&](const Dict& d) {
    auto af = d.get<Array>("AF");
    if (!af) return;
    auto it = af->iter<Dict>();
    while (auto spec = it.next()) out.emplace(spec->data().data(), spec->data().size());
  };
  auto visit = [&](const Object& o) {
    if (const Dict* d = o.as_dict()) add_af(*d);
    if (const Stream* s = o.as_stream()) add_af(s->dict());
  };
  if (auto catalog = run.catalog()) add_af(*catalog);
  if (run.objects().filled) {
    for (const Object& o : run.objects().objects) visit(o);
  } else {
    auto it = run.pdf().objects();
    while (auto o = it.next()) visit(*o);
  }
  if (part == 4) {
    for (const auto& page : run.pdf().pages().pages())
      check::for_each_annot(page, [&](const Dict& annot, size_t) {
        if (check::name_is(annot, "Subtype", "FileAttachment"))
          if (auto fs = annot.get<Dict>("FS")) out.emplace(fs->data().data(), fs->data().size());
        return true;
      });
  }
  return out;
}

void check_embedded_file_af_association(RunContext& run, uint8_t part) {
  if (part != 3 && part != 4) return;
  auto names = names_dict(run);
  auto tree = names ? names->get<Dict>("EmbeddedFiles") : std::nullopt;
  if (!tree) return;
  std::optional<std::set<std::pair<const uint8_t*, size_t>>> associated;
  for_each_pair_dict(*tree, [&](const Dict& spec) {
    if (!spec.contains_key("EF")) return true;
    if (!associated) associated = associated_specs(run, part);
    if (associated->contains({spec.data().data(), spec.data().size()})) return true;
    check::error(run.issues(), part_rule(part),
                 "Embedded file specification not associated with document (no /AF array "
                 "names it)");
    return false;
  });
}

void check_filespec_without_ef(RunContext& run, uint8_t part) {
  if (part != 2) return;
  for_each_filespec(run, [&](const Dict& spec) {
    if (spec.contains_key("EF")) return true;
    check::error(run.issues(), "6.9",
                 "File specification has no /EF key (external file reference not allowed in "
                 "PDF/A)");
    return false;
  });
}

// The file name a specification gives (/UF, else /F), for messages.
std::string spec_name(const Dict& spec) {
  for (std::string_view key : {"UF", "F"})
    if (auto s = spec.get<pdf_syntax::String>(key)) return xmp::decode_pdf_string(s->as_bytes());
  return "?";
}

// Calls visit(spec) for every file specification that embeds a stream: those
// of the embedded-files tree (its /Kids too), of FileAttachment annotations
// and every object that carries /EF. Each stream is visited once.
template <class Visit>
void for_each_embedding_spec(RunContext& run, Visit&& visit) {
  std::set<const uint8_t*> seen;
  auto offer = [&](const Dict& spec) {
    auto stream = embedded_stream(spec);
    if (stream && seen.insert(stream->raw_data().bytes().data()).second) visit(spec, *stream);
    return true;
  };
  auto names = names_dict(run);
  if (auto tree = names ? check::dict_node(*names, "EmbeddedFiles") : std::nullopt) {
    WalkGuard guard;
    auto walk = [&](auto& self, const Node& node) -> void {
      for_each_pair_dict(node.dict, offer);
      if (auto kids = node.dict.get<Array>("Kids"))
        check::for_each_dict_node(*kids, guard, [&](const Node& kid, size_t) { self(self, kid); });
    };
    if (guard.enter(*tree)) walk(walk, *tree);
  }
  for (const auto& page : run.pdf().pages().pages())
    check::for_each_annot(page, [&](const Dict& annot, size_t) {
      if (check::name_is(annot, "Subtype", "FileAttachment"))
        if (auto fs = annot.get<Dict>("FS")) offer(*fs);
      return true;
    });
  auto object = [&](const Object& o) {
    if (const Dict* d = o.as_dict(); d && d->contains_key("EF")) offer(*d);
  };
  if (run.objects().filled) {
    for (const Object& o : run.objects().objects) object(o);
  } else {
    auto it = run.pdf().objects();
    while (auto o = it.next()) object(*o);
  }
}

// Part 2 admits an embedded file only when it conforms to part 1 or 2
// itself: a PDF file whose metadata declares pdfaid:part 1 or 2.
void check_embedded_files_conform(RunContext& run, uint8_t part) {
  if (part != 2) return;
  Issues& issues = run.issues();
  check::FindingCap cap(issues);
  for_each_embedding_spec(run, [&](const Dict& spec, const Stream& stream) {
    if (cap.full()) return;
    const std::string name = spec_name(spec);
    auto report = [&](std::string_view why) {
      check::error(issues, "6.8",
                   fmt::format("Embedded file '{}' is not PDF/A-1 or PDF/A-2 ({})", name, why));
    };
    const DecodedBytes data = run.decode(stream);
    if (!data) return report("its stream does not decode");
    const std::span<const uint8_t> file(data->data(), data->size());
    if (!bytes::starts_with_at(file, 0, "%PDF-")) return report("not a PDF file");
    auto pdf =
        open_for_validation(std::make_shared<const std::vector<uint8_t>>(file.begin(), file.end()));
    if (!pdf) return report("it does not open as a PDF file");
    const auto level = detect_pdfa_level(*pdf);
    if (!level) return report("it declares no PDF/A part");
    if (const uint8_t p = part_of(*level); p != 1 && p != 2)
      report(fmt::format("it declares PDF/A-{}", p));
  });
}

void check_embedded_files_in_names_tree(RunContext& run, uint8_t part) {
  if (part != 3 && part != 4) return;
  for_each_filespec(run, [&](const Dict& spec) {
    if (!spec.contains_key("EF")) return true;
    if (!has_embedded_files_tree(run))
      check::error(run.issues(), part_rule(part),
                   "Document has embedded file streams not registered in /Names/EmbeddedFiles");
    return false;
  });
}

}  // namespace

namespace check {

void check_embedded_file_streams(RunContext& run, uint8_t part) {
  auto names = names_dict(run);
  auto tree = names ? dict_node(*names, "EmbeddedFiles") : std::nullopt;
  if (!tree) return;
  WalkGuard guard;
  if (guard.enter(*tree))
    walk_name_tree_filespec(*tree, part == 4 ? "6.9" : "6.1.7.1", guard, run.issues());
}

bool has_embedded_files_cached(RunContext& run, const ObjectCache& cache) {
  if (!run.catalog()) return false;
  if (has_embedded_files_tree(run) || catalog_af_is_array(run)) return true;
  for (const Object& o : cache.objects) {
    if (const Dict* d = o.as_dict(); d && d->contains_key("EF")) return true;
    if (const Stream* s = o.as_stream(); s && s->dict().contains_key("EF")) return true;
  }
  return false;
}

}  // namespace check

void pdfa::check_no_embedded_files(RunContext& run, const check::ObjectCache& cache,
                                   PdfALevel level) {
  if (check::has_embedded_files_cached(run, cache))
    check::error(run.issues(), "6.1.11",
                 fmt::format("Document contains embedded files; forbidden in PDF/A-1{}",
                             level == PdfALevel::A1a ? "a" : "b"));
}

void pdfa::check_embedded_files_a3(RunContext& run, const check::ObjectCache& cache) {
  if (check::has_embedded_files_cached(run, cache) && !catalog_af_is_array(run))
    check::warning(run.issues(), "6.8",
                   "Embedded files present but no /AF array on catalog (PDF/A-3 requires it)");
}

void pdfa::check_embedded_file_spec(RunContext& run, PdfALevel level) {
  const uint8_t part = part_of(level);
  check_embedded_file_spec_keys(run, part);
  check_embedded_file_af_association(run, part);
  check_filespec_without_ef(run, part);
  check_embedded_files_in_names_tree(run, part);
  check_embedded_files_conform(run, part);
}

}  // namespace pdf_compliance
