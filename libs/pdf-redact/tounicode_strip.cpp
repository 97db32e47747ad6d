/*
 * Gives a page or form private copies of its resources and of the fonts whose ToUnicode maps must
 * change, so that other users of the originals are untouched. strip_tounicode_for_container drives
 * the walk: start_container snapshots a container's resources, collects the font plans, writes the
 * private path and hands back a frame of nested forms, which the loop copies and enters in turn.
 * Reading comes before writing within each container. The FormMap carries original-to-copy pairs
 * between levels, and `memo` holds the answers about which forms need a copy.
 */
#include "pdf-redact/tounicode_strip.hpp"

#include <fmt/core.h>

#include <set>

#include "pdf-manip/content_editor.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/resource_chain.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::redact {

namespace {

using error::RedactError;
using tarnwick_mardo::Bytes;
using tarnwick_mardo::Object;
using tarnwick_mardo::Stream;

using objects::resolve;

using objects::as_dict;

bool is_form(const Object* o) {
  return o && o->stream() && objects::subtype_is(*o->stream(), "Form");
}

// Both tests are needed: the marker is just a dictionary key that an input file may carry too, so
// the map's content has to pass as a stub as well. A font that fails either test is planned again.
bool already_stubbed(const Document& doc, const Object* tounicode) {
  const Object* target = resolve(doc, tounicode);
  const Stream* s = target ? target->stream() : nullptr;
  if (!s) return false;
  const Object* marker = s->dict.find(kStubMarker);
  if (!marker || !marker->boolean() || !*marker->boolean()) return false;
  return tounicode::is_safe_stub_cmap(s->decoded_or_stored());
}

// A narrowed map replaces the font's whole map: codes still shown that the
// old map left to a reader's fallback (a code read as the character it
// numbers, say) get that reading written out, or they would read as nothing.
void add_fallback_readings(tounicode::TounicodeCodes& codes,
                           const std::set<tounicode::CodeBytes>& kept,
                           const pdf_redact::positioned_text::FontDecodeInfo& font) {
  std::set<tounicode::CodeBytes> mapped(codes.codes.begin(), codes.codes.end());
  for (const tounicode::CodeBytes& code : kept) {
    // Codes the map already covers keep their reading, and empty codes or codes longer than four
    // bytes get none.
    if (mapped.contains(code) || code.empty() || code.size() > 4) continue;
    const auto text = pdf_redact::positioned_text::decode_pdf_string_with_font_marked(code, &font);
    if (text.text.empty() || codes.codes.size() >= tounicode::kMaxCodes) continue;
    // The code is both ends of its entry, and it goes into `codes.codes` as well, so that the two
    // lists keep agreeing and the kMaxCodes test above counts it.
    codes.entries.push_back({code, code, tounicode::utf16_hex(text.text), false});
    codes.codes.push_back(code);
  }
}

// Adds a new object even when there is no dictionary to copy, so the caller can set entries in it
// without touching a shared one.
ObjectId add_copy(Document& doc, const std::optional<Dictionary>& d) {
  return doc.add_object(Object(d ? *d : Dictionary{}));
}

// Whether a form, or one below it, changes for the page: the walk changed
// it, or a font of it loses codes. Forms that do not stay shared. Answers
// are kept in `memo` for the page; a form met again while its own answer is
// being worked out counts as unchanged there.
bool form_needs_copy(const Document& doc, ObjectId form, const CodeUse& use,
                     std::map<ObjectId, bool>& memo, int depth = 0) {
  if (const auto it = memo.find(form); it != memo.end()) return it->second;
  // Past this depth the answer is the cautious one: a needless copy costs only space, while a form
  // wrongly left shared would keep its map. It is not put in `memo`, but makes every form on the
  // way down to here need a copy.
  if (depth > 64) return true;
  // Stored before descending, so that a form reaching itself through its resources finds an answer
  // and the recursion ends.
  memo[form] = false;
  bool needs = use.changed_forms.contains(form);
  // A changed form needs its copy whatever its resources hold, so they are not read then.
  const auto resources = needs ? std::nullopt : container_resources(doc, form, true);
  if (resources) {
    const ResourcesSnapshot snapshot = snapshot_from_resources_dict(doc, *resources);
    // A font counts as soon as codes were removed from it; which of them are still kept is weighed
    // later, in collect_strip_actions.
    if (snapshot.fonts)
      for (const auto& [key, value] : *snapshot.fonts)
        needs = needs || use.removed.contains(font_key(value, key));
    if (snapshot.xobjects)
      for (const auto& [key, value] : *snapshot.xobjects) {
        if (needs) break;
        const ObjectId* r = value.reference();
        if (!r) continue;
        auto target = doc.get_object(*r);
        if (target && is_form(*target)) needs = form_needs_copy(doc, *r, use, memo, depth + 1);
      }
  }
  memo[form] = needs;
  return needs;
}

// One container whose form entries are still being walked.
struct Frame {
  std::optional<ObjectId> xobjects;  // the private /XObject dictionary
  std::vector<FormXObjectEntry> entries;
  std::size_t next = 0;
};

// Steps up to the form entries for one container: plans collected, private
// path made, fonts stubbed. No frame when nothing of it changes.
std::expected<std::optional<Frame>, RedactError> start_container(Document& doc, ObjectId container,
                                                                 bool is_form_container,
                                                                 std::size_t& count,
                                                                 const CodeUse* use,
                                                                 std::map<ObjectId, bool>& memo) {
  const auto resources = container_resources(doc, container, is_form_container);
  if (!resources) return std::nullopt;
  const ResourcesSnapshot snapshot = snapshot_from_resources_dict(doc, *resources);
  // Plans come before any object is added, so an error here leaves this container as it was.
  auto plans = collect_strip_actions(doc, snapshot, use);
  if (!plans) return std::unexpected(std::move(plans.error()));
  Frame frame;
  if (snapshot.xobjects) {
    for (const auto& [key, value] : *snapshot.xobjects) {
      const ObjectId* r = value.reference();
      if (!r) continue;
      auto target = doc.get_object(*r);
      // Without `use` every form is entered; with it, only those where something changes at their
      // own level or below.
      if (target && is_form(*target) && (!use || form_needs_copy(doc, *r, *use, memo)))
        frame.entries.push_back({key, *r});
    }
  }
  // Returning here keeps the container's resources shared, since materialize_private_path would
  // replace them even with nothing to put in.
  if (plans->empty() && frame.entries.empty()) return std::nullopt;
  const PrivatePath path = materialize_private_path(doc, container, is_form_container, snapshot,
                                                    !plans->empty(), !frame.entries.empty());
  if (path.fonts) {
    for (FontStripPlan& plan : *plans) {
      // Built from the inside out: the stub, then the font copy that refers to it, then the entry
      // in the private /Font. Entries without a plan go on naming the original fonts. Plans go by
      // resource name, so one font object listed as both F1 and F2 gets two copies and counts
      // twice.
      const ObjectId stub = build_and_insert_stub_stream(doc, plan.codes, plan.stubbed);
      plan.font.set("ToUnicode", Object(stub));
      const ObjectId font = doc.add_object(Object(std::move(plan.font)));
      if (auto fonts = doc.get_dictionary_mut(*path.fonts)) (*fonts)->set(plan.name, Object(font));
      ++count;
    }
  }
  frame.xobjects = path.xobjects;
  return frame;
}

}  // namespace

std::optional<Dictionary> container_resources(const Document& doc, ObjectId container,
                                              bool is_form_container) {
  // A form is read by its own /Resources alone; one without them yields nothing, and the walk does
  // not go into it.
  if (is_form_container) {
    auto object = doc.get_object(container);
    const Stream* s = object ? (*object)->stream() : nullptr;
    if (!s) return std::nullopt;
    const Dictionary* r = as_dict(doc, s->dict.find("Resources"));
    return r ? std::optional<Dictionary>(*r) : std::nullopt;
  }
  return resource_chain::page_resources(doc, container);
}

// Holds copies rather than pointers into the document, so start_container can go on using them
// while it adds objects and rewrites the container.
ResourcesSnapshot snapshot_from_resources_dict(const Document& doc, const Dictionary& resources) {
  ResourcesSnapshot snapshot{resources, std::nullopt, std::nullopt};
  if (const Dictionary* f = as_dict(doc, resources.find("Font"))) snapshot.fonts = *f;
  if (const Dictionary* x = as_dict(doc, resources.find("XObject"))) snapshot.xobjects = *x;
  return snapshot;
}

// A reference to object 12, generation 0, gives "R12 0" under whatever name it is listed; a direct
// dictionary named F1 gives "D/F1". The prefixes keep the two kinds apart. CodeUse must be filled
// with the same keys, or its codes are not found.
std::string font_key(const Object& value, std::string_view name) {
  if (const ObjectId* r = value.reference()) return fmt::format("R{} {}", r->number, r->generation);
  return "D/" + std::string(name);
}

std::expected<std::vector<FontStripPlan>, RedactError> collect_strip_actions(
    const Document& doc, const ResourcesSnapshot& snapshot, const CodeUse* use) {
  std::vector<FontStripPlan> plans;
  if (!snapshot.fonts) return plans;
  std::optional<pdf_redact::positioned_text::FontMap> readings;  // built when first needed
  for (const auto& [key, value] : *snapshot.fonts) {
    const Dictionary* font = as_dict(doc, &value);
    if (!font) continue;
    const Object* tounicode = font->find("ToUnicode");
    if (!tounicode || already_stubbed(doc, tounicode)) continue;
    std::set<tounicode::CodeBytes> stubbed;
    if (use) {
      const std::string k = font_key(value, key);
      const auto removed = use->removed.find(k);
      // With `use`, a font that lost no code is left out and keeps its map.
      if (removed == use->removed.end()) continue;
      const auto kept = use->kept.find(k);
      // If codes 01 and 02 were removed and 02 is still shown elsewhere, only 01 is stubbed. If 02
      // alone was removed, the set stays empty and the font is skipped.
      for (const auto& code : removed->second)
        if (kept == use->kept.end() || !kept->second.contains(code)) stubbed.insert(code);
      if (stubbed.empty()) continue;
    }
    // A name (a predefined map) holds no text of the document to take out.
    const Object* target = resolve(doc, tounicode);
    if (!target || !target->stream()) continue;
    const Bytes bytes = target->stream()->decoded_or_stored();
    const std::string label = support::utf8_lossy(key);
    auto codes = tounicode::extract_tounicode_codes(bytes, label);
    if (!codes) {
      // Maps of a shape the careful reader refuses are read as the extraction reads them.
      const auto read = pdf_redact::positioned_text::read_to_unicode(doc, *font);
      const bool composite = objects::name_is(resolve(doc, font->find("Subtype")), "Type0");
      // The map read this way is keyed by number, so the width has to be given: 2 for Type0 fonts,
      // 1 for the rest. Without a readable map the entries start out empty.
      codes = tounicode::codes_from_map(
          read.map ? pdf_redact::positioned_text::to_unicode_entries(*read.map)
                   : std::map<std::uint32_t, std::u32string>(),
          composite ? 2 : 1);
    }
    // Runs after `codes` is settled by either reader, since only codes missing from it are filled
    // in. Without `use` the whole map goes, so no reading has to be kept.
    if (use)
      if (const auto kept = use->kept.find(font_key(value, key)); kept != use->kept.end()) {
        // Built at most once per call, and not at all when no planned font has kept codes.
        if (!readings)
          readings =
              pdf_redact::positioned_text::build_font_map_from_resources(doc, &snapshot.resources);
        if (const auto f = readings->find(key); f != readings->end())
          add_fallback_readings(*codes, kept->second, f->second);
      }
    plans.push_back({key, *font, std::move(*codes), std::move(stubbed)});
  }
  return plans;
}

PrivatePath materialize_private_path(Document& doc, ObjectId container, bool is_form_container,
                                     const ResourcesSnapshot& snapshot, bool fonts_needed,
                                     bool xobjects_needed) {
  PrivatePath path;
  if (fonts_needed) path.fonts = add_copy(doc, snapshot.fonts);
  if (xobjects_needed) path.xobjects = add_copy(doc, snapshot.xobjects);
  // Starts from the full snapshot, so entries other than /Font and /XObject carry over. For a page
  // the snapshot includes inherited resources, and writing it on the page itself leaves its
  // ancestors alone.
  Dictionary resources = snapshot.resources;
  if (path.fonts) resources.set("Font", Object(*path.fonts));
  if (path.xobjects) resources.set("XObject", Object(*path.xobjects));
  const ObjectId id = doc.add_object(Object(std::move(resources)));
  auto object = doc.get_object_mut(container);
  if (!object) return path;
  if (is_form_container) {
    if (Stream* s = (*object)->stream()) s->dict.set("Resources", Object(id));
  } else if (Dictionary* d = (*object)->dict()) {
    d->set("Resources", Object(id));
  }
  return path;
}

ObjectId build_and_insert_stub_stream(Document& doc, const tounicode::TounicodeCodes& codes,
                                      const std::set<tounicode::CodeBytes>& stubbed) {
  // An empty set means the whole map goes. Plans made with `use` cannot be mistaken for that, as
  // collect_strip_actions skips a font with nothing to stub.
  const std::string cmap = stubbed.empty() ? tounicode::build_stub_cmap(codes)
                                           : tounicode::build_narrowed_cmap(codes, stubbed);
  Stream stream = pdf_manip::content_editor::new_content_stream(Bytes(cmap.begin(), cmap.end()));
  stream.dict.set(kStubMarker, Object(true));
  return doc.add_object(Object(std::move(stream)));
}

std::expected<std::size_t, RedactError> strip_tounicode_for_container(
    Document& doc, ObjectId container, bool is_form_container, FormMap& forms, const CodeUse* use) {
  std::size_t count = 0;
  // Forms nest as deep as the file makes them: the walk keeps its own stack.
  std::vector<Frame> stack;
  std::map<ObjectId, bool> memo;
  auto first = start_container(doc, container, is_form_container, count, use, memo);
  if (!first) return std::unexpected(std::move(first.error()));
  if (*first) stack.push_back(std::move(**first));
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (!frame.xobjects || frame.next >= frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    // Both are copied out of the frame, and `next` moves on first, because the push below may
    // relocate the stack and this frame resumes later at its next entry.
    const FormXObjectEntry entry = frame.entries[frame.next++];
    const ObjectId xobjects = *frame.xobjects;
    ObjectId target = entry.id;
    bool fresh = false;
    if (const auto it = forms.find(entry.id); it != forms.end()) {
      target = it->second;
    } else {
      auto original = doc.get_object(entry.id);
      if (original && (*original)->stream()) {
        // The copy still names the original's resources until start_container gives it its own. An
        // entry that is no stream keeps its id as the target.
        Object copy = **original;
        target = doc.add_object(std::move(copy));
      }
      // Recorded before the copy is entered, which ends cycles. If the page names A, A names B and
      // B names A, then B's copy finds A's copy here, points to it and goes no deeper.
      forms.emplace(entry.id, target);
      fresh = true;
    }
    // Done for known forms too: the copy is shared, but each container has its own /XObject entry
    // to redirect.
    if (auto d = doc.get_dictionary_mut(xobjects)) (*d)->set(entry.name, Object(target));
    if (!fresh) continue;
    auto next = start_container(doc, target, true, count, use, memo);
    // Containers finished before the error keep their changes; nothing is rolled back.
    if (!next) return std::unexpected(std::move(next.error()));
    if (*next) stack.push_back(std::move(**next));  // `frame` is not used past this point
  }
  return count;
}

}  // namespace pdf_redact::redact
