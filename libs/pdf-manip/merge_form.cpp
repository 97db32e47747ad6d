#include "pdf-manip/merge_form.hpp"

#include <fmt/core.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/content.hpp"
#include "pdf-manip/appearance.hpp"
#include "pdf-manip/content_editor.hpp"
#include "pdf-manip/prune.hpp"
#include "pdf-manip/text_string.hpp"
#include "support/utf8.hpp"

namespace pdf_manip::merge_form {

namespace {

using error::ManipError;
using error::ManipResult;
using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Name;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;
using tarnwick_mardo::Stream;
using tarnwick_mardo::String;

// Field trees deeper than this are not followed.
constexpr int kMaxDepth = 64;
// Suffixes tried for one new name before giving up on renaming.
constexpr int kMaxSuffix = 100000;

// Resource category -> old name -> new name.
using Renames = std::map<std::string, std::map<std::string, std::string>>;

Object* resolve(Document& doc, Object* o) {
  if (o && o->reference()) {
    auto it = doc.objects.find(*o->reference());
    return it == doc.objects.end() ? nullptr : &it->second;
  }
  return o;
}

Dictionary* dict_at(Document& doc, Object* o) {
  o = resolve(doc, o);
  return o ? o->dict() : nullptr;
}

Array* array_at(Document& doc, Object* o) {
  o = resolve(doc, o);
  return o ? o->array() : nullptr;
}

// The raw bytes of a /T string or name; none when absent, empty or of another kind.
std::optional<std::string> partial_name(const Dictionary& node) {
  const Object* t = node.find("T");
  if (!t) return std::nullopt;
  const std::string* bytes = t->str() ? &t->str()->bytes : t->name() ? &t->name()->bytes : nullptr;
  if (!bytes || bytes->empty()) return std::nullopt;
  return *bytes;
}

// A name's bytes as the form listing reads them: UTF-8 without a byte-order
// mark as it stands, otherwise as a text string. Names are compared so, since
// the same name may be written in two encodings.
std::string name_text(const std::string& bytes) {
  const bool marked = bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF");
  if (!marked && support::is_valid_utf8(bytes)) return bytes;
  return text_string::text_string_to_utf8(bytes);
}

// `name` with "_<n>" appended in the encoding the name is written in.
std::string with_suffix(const std::string& name, int n) {
  const std::string suffix = "_" + std::to_string(n);
  const bool big = name.starts_with("\xFE\xFF");
  if (big || name.starts_with("\xFF\xFE")) {
    std::string out = name;
    for (char c : suffix) {
      if (big) out.push_back('\0');
      out.push_back(c);
      if (!big) out.push_back('\0');
    }
    return out;
  }
  return name + suffix;
}

struct FieldVisit {
  Dictionary& node;
  const std::string& full_name;  // the path's /T texts joined with "."
  Dictionary* head;              // the first node with /T on the path, maybe `node`
  bool terminal;
  std::optional<ObjectId> id;  // none for a field written in place
};

// Visits every field dictionary under `roots`, parents first. A node met again
// (a cycle, or a kid listed twice) is not visited again. `visit` may replace
// values of the node but must not add keys.
template <typename F>
void walk_fields(Document& doc, Array& roots, F&& visit) {
  struct Item {
    Object* value;
    std::string parent_name;
    Dictionary* head;
    int depth;
  };
  std::set<ObjectId> seen;
  std::vector<Item> pending;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it)
    pending.push_back({&*it, "", nullptr, 0});
  while (!pending.empty()) {
    Item item = std::move(pending.back());
    pending.pop_back();
    if (item.depth > kMaxDepth) continue;
    if (const ObjectId* r = item.value->reference(); r && !seen.insert(*r).second) continue;
    Dictionary* node = dict_at(doc, item.value);
    if (!node) continue;
    std::string name = std::move(item.parent_name);
    Dictionary* head = item.head;
    if (auto t = partial_name(*node)) {
      if (!name.empty()) name += '.';
      name += name_text(*t);
      if (!head) head = node;
    }
    std::vector<Object*> kids;
    if (Array* list = array_at(doc, node->find("Kids"))) {
      for (Object& kid : *list)
        if (dict_at(doc, &kid)) kids.push_back(&kid);
    }
    std::optional<ObjectId> id;
    if (const ObjectId* r = item.value->reference()) id = *r;
    visit(FieldVisit{*node, name, head, kids.empty(), id});
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      pending.push_back({*it, name, head, item.depth + 1});
  }
}

// Adds the names of the fields under `roots` to `names`.
void collect_names(Document& doc, Array& roots, FieldNames& names) {
  walk_fields(doc, roots, [&](const FieldVisit& v) {
    if (v.head == &v.node) names.heads.insert(name_text(*partial_name(v.node)));
    if (v.terminal && !v.full_name.empty()) names.full.insert(v.full_name);
  });
}

// Chooses suffixes for the inserted fields whose names the base uses: where
// the two share a name where it starts, or a full name. Keyed by the text of
// the name where it starts.
std::map<std::string, int> field_renames(Document& base, const FieldNames& names,
                                         Array& other_roots) {
  const std::set<std::string>& base_heads = names.heads;
  const std::set<std::string>& base_full = names.full;
  std::set<std::string> other_heads;
  std::map<std::string, std::string> clashing;  // text -> the bytes it was first met in
  walk_fields(base, other_roots, [&](const FieldVisit& v) {
    if (!v.head) return;
    std::string bytes = *partial_name(*v.head);
    std::string head = name_text(bytes);
    if (v.head == &v.node) other_heads.insert(head);
    if (base_heads.contains(head) || (v.terminal && base_full.contains(v.full_name)))
      clashing.emplace(std::move(head), std::move(bytes));
  });
  // A new name must be unused as a start of a name, and must not start a
  // full name of the base either ("x_2" against a base field "x_2.y").
  const auto free = [&](const std::string& candidate) {
    if (base_heads.contains(candidate) || other_heads.contains(candidate)) return false;
    auto it = base_full.lower_bound(candidate);
    return it == base_full.end() || !(*it == candidate || it->starts_with(candidate + "."));
  };
  std::map<std::string, int> renames;
  for (const auto& [head, bytes] : clashing) {
    for (int n = 2; n < kMaxSuffix; ++n) {
      std::string candidate = name_text(with_suffix(bytes, n));
      if (!free(candidate)) continue;
      other_heads.insert(std::move(candidate));
      renames.emplace(head, n);
      break;
    }
  }
  return renames;
}

void rename_fields(Document& base, Array& other_roots, const std::map<std::string, int>& renames) {
  if (renames.empty()) return;
  walk_fields(base, other_roots, [&](const FieldVisit& v) {
    if (v.head != &v.node) return;
    const std::string bytes = *partial_name(v.node);
    auto it = renames.find(name_text(bytes));
    if (it == renames.end()) return;
    std::string renamed = with_suffix(bytes, it->second);
    const Object* t = v.node.find("T");
    v.node.set("T",
               t->name() ? Object(Name{std::move(renamed)}) : Object::string(std::move(renamed)));
  });
}

// A dictionary that is not shared: a referenced one is copied into `slot`.
Dictionary* own_dict(Document& base, Object& slot) {
  if (slot.reference()) {
    Dictionary* target = dict_at(base, &slot);
    if (!target) return nullptr;
    slot = Object(Dictionary(*target));
  }
  return slot.dict();
}

// Adds the inserted form's resources to the base form's /DR; gives the names
// that had to change.
Renames join_resources(Document& base, Dictionary& form, const Dictionary& other_dr) {
  Renames renames;
  if (!dict_at(base, form.find("DR"))) form.set("DR", Dictionary{});
  Dictionary* dr = own_dict(base, *form.find("DR"));
  if (!dr) return renames;
  for (const auto& [category, value] : other_dr) {
    Object other_value = value;
    const Dictionary* other_entries = dict_at(base, &other_value);
    if (!other_entries) continue;
    const Dictionary entries = *other_entries;  // `dr` may change under a reference into it
    Object* slot = dr->find(category);
    if (!slot || !dict_at(base, slot)) {
      dr->set(category, Object(entries));
      continue;
    }
    Dictionary* mine = own_dict(base, *slot);
    if (!mine) continue;
    for (const auto& [name, resource] : entries) {
      const Object* present = mine->find(name);
      if (!present) {
        mine->set(name, resource);
        continue;
      }
      if (*present == resource) continue;
      for (int n = 2; n < kMaxSuffix; ++n) {
        std::string candidate = name + "_" + std::to_string(n);
        if (mine->has(candidate) || entries.has(candidate)) continue;
        mine->set(candidate, resource);
        renames[category][name] = std::move(candidate);
        break;
      }
    }
  }
  return renames;
}

// Which operand of an operator names a resource, and of which category.
struct ResourceUse {
  std::string_view op;
  std::string_view category;
  int operand;  // -1: the last one
};
constexpr std::array<ResourceUse, 10> kUses = {{{"Tf", "Font", 0},
                                                {"Do", "XObject", 0},
                                                {"gs", "ExtGState", 0},
                                                {"cs", "ColorSpace", 0},
                                                {"CS", "ColorSpace", 0},
                                                {"scn", "Pattern", -1},
                                                {"SCN", "Pattern", -1},
                                                {"sh", "Shading", 0},
                                                {"BDC", "Properties", 1},
                                                {"DP", "Properties", 1}}};

// Renames resource names in `content`; names `keep` holds (category, name)
// stay. True when something changed.
bool rename_uses(tarnwick_mardo::Content& content, const Renames& renames,
                 const std::set<std::pair<std::string, std::string>>& keep) {
  bool changed = false;
  for (auto& op : content.operations) {
    for (const ResourceUse& use : kUses) {
      if (op.op != use.op || op.operands.empty()) continue;
      const std::size_t at =
          use.operand < 0 ? op.operands.size() - 1 : static_cast<std::size_t>(use.operand);
      if (at >= op.operands.size() || !op.operands[at].name()) continue;
      auto category = renames.find(std::string(use.category));
      if (category == renames.end()) continue;
      const std::string& old = op.operands[at].name()->bytes;
      auto hit = category->second.find(old);
      if (hit == category->second.end() || keep.contains({std::string(use.category), old}))
        continue;
      op.operands[at] = Object(Name{hit->second});
      changed = true;
    }
  }
  return changed;
}

// Content that does not parse may still use a renamed name, and would then
// draw the base's resource under it: false only when no renamed name outside
// `keep`, plain or escaped, can be in `bytes`.
bool may_use(std::span<const std::uint8_t> bytes, const Renames& renames,
             const std::set<std::pair<std::string, std::string>>& keep) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.find('#') != std::string_view::npos) return true;
  for (const auto& [category, names] : renames)
    for (const auto& [old, fresh] : names)
      if (!keep.contains({category, old}) && text.find("/" + old) != std::string_view::npos)
        return true;
  return false;
}

ManipResult<void> ok() { return {}; }

ManipResult<void> unrenamable(std::string_view what) {
  return std::unexpected(ManipError::other(fmt::format(
      "cannot join the form: {} does not parse, so the resource names it uses cannot follow "
      "the renamed /DR entries",
      what)));
}

// Font name -> the resource the form's /DR holds under it.
using FontEntries = std::map<std::string, Object>;

// Gives a field's own /DR the renamed fonts its /DA now names, each the font
// the field's /DR held under the old name or else the form's: readers that
// take the field's resources before the form's find the name there too.
void keep_in_field_dr(Document& base, Dictionary& node,
                      const std::map<std::string, std::string>& renamed,
                      const FontEntries& form_fonts) {
  Dictionary* dr = dict_at(base, node.find("DR"));
  if (!dr) return;
  if (!dict_at(base, dr->find("Font"))) dr->set("Font", Dictionary{});
  Dictionary* fonts = dict_at(base, dr->find("Font"));
  if (!fonts) return;
  for (const auto& [old, fresh] : renamed) {
    if (const Object* own = fonts->find(old)) {
      const Object kept = *own;
      fonts->set(fresh, kept);
    } else if (auto it = form_fonts.find(fresh); it != form_fonts.end()) {
      fonts->set(fresh, it->second);
    }
  }
}

// Renames resource names in the node's /DA; `renamed` gets the fonts it changed.
ManipResult<void> rename_in_da(Dictionary& node, const Renames& renames,
                               std::map<std::string, std::string>& renamed) {
  Object* da = node.find("DA");
  auto* text = da ? std::get_if<String>(&da->v) : nullptr;
  if (!text) return {};
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text->bytes.data()),
                        text->bytes.size());
  auto content = tarnwick_mardo::Content::decode(bytes);
  if (!content)
    return may_use(bytes, renames, {}) ? unrenamable("the /DA string of a field") : ok();
  if (auto fonts = renames.find("Font"); fonts != renames.end()) {
    for (const auto& op : content->operations) {
      if (op.op != "Tf" || op.operands.empty() || !op.operands[0].name()) continue;
      auto hit = fonts->second.find(op.operands[0].name()->bytes);
      if (hit != fonts->second.end()) renamed.insert(*hit);
    }
  }
  if (!rename_uses(*content, renames, {})) return {};
  auto encoded = content->encode();
  if (!encoded) return unrenamable("the /DA string of a field");
  // One line per operator is how content streams are written; /DA reads as one line.
  std::string out(encoded->begin(), encoded->end());
  for (char& c : out)
    if (c == '\n') c = ' ';
  text->bytes = std::move(out);
  return {};
}

// The (category, name) pairs the stream's own /Resources define: those uses
// do not reach /DR.
std::set<std::pair<std::string, std::string>> own_resources(Document& base, Stream& stream,
                                                            const Renames& renames) {
  std::set<std::pair<std::string, std::string>> own;
  Dictionary* resources = dict_at(base, stream.dict.find("Resources"));
  if (!resources) return own;
  for (const auto& [category, names] : renames) {
    const Dictionary* entries = dict_at(base, resources->find(category));
    if (!entries) continue;
    for (const auto& [old, fresh] : names)
      if (entries->has(old)) own.insert({category, old});
  }
  return own;
}

ManipResult<void> rename_in_stream(Document& base, ObjectId id, const Renames& renames) {
  auto found = base.objects.find(id);
  Stream* stream = found == base.objects.end() ? nullptr : found->second.stream();
  if (!stream) return {};
  const auto fail = [] { return unrenamable("an appearance stream of a field"); };
  // A stream without filters is its stored bytes.
  auto data = stream->dict.has("Filter")
                  ? stream->decompressed_content()
                  : tarnwick_mardo::Result<tarnwick_mardo::Bytes>(stream->content);
  if (!data) return fail();
  const auto own = own_resources(base, *stream, renames);
  auto content = tarnwick_mardo::Content::decode(*data);
  if (!content) return may_use(*data, renames, own) ? fail() : ok();
  if (!rename_uses(*content, renames, own)) return {};
  auto encoded = content->encode();
  if (!encoded) return fail();
  content_editor::store_content(*stream, std::move(*encoded));
  return {};
}

// Gives the form's top-level fields the form-wide /DA and /Q of their own
// form where the base's differ, since they would inherit the base's. Equal
// /DA texts differ too once a font name of the inserted form had to change.
void keep_form_defaults(Document& base, const Array& roots, const Dictionary& base_form,
                        const Dictionary& other_form, bool fonts_renamed) {
  for (const char* key : {"DA", "Q"}) {
    const Object* mine = other_form.find(key);
    const Object* theirs = base_form.find(key);
    if (!mine) continue;
    if (theirs && *theirs == *mine && !(fonts_renamed && key == std::string_view("DA"))) continue;
    for (const Object& root : roots) {
      if (!root.reference()) continue;
      auto d = base.get_dictionary_mut(*root.reference());
      if (d && !(*d)->has(key)) (*d)->set(key, *mine);
    }
  }
}

}  // namespace

ManipResult<void> join_form(Document& base, ObjectId catalog, FieldNames* field_names,
                            names::Index* index) {
  auto other_catalog = base.get_dictionary_mut(catalog);
  if (!other_catalog) return {};
  Dictionary* found = dict_at(base, (*other_catalog)->find("AcroForm"));
  if (!found) return {};
  const Dictionary other_form = *found;
  Object fields_value = other_form.has("Fields") ? *other_form.find("Fields") : Object(Array{});
  const Array* listed = array_at(base, &fields_value);
  if (!listed || listed->empty()) return {};
  // Top-level fields are referenced; one written in place becomes an object
  // so that the renaming below reaches the field the form lists.
  Array roots;
  for (const Object& root : *listed) {
    if (root.reference()) {
      roots.push_back(root);
    } else if (root.dict()) {
      roots.emplace_back(base.add_object(root));
    }
  }

  const Object* root_ref = base.trailer.find("Root");
  if (!root_ref || !root_ref->reference()) return {};
  const ObjectId base_catalog_id = *root_ref->reference();
  auto catalog_found = base.get_dictionary_mut(base_catalog_id);
  if (!catalog_found) return {};
  Dictionary* catalog_dict = *catalog_found;
  if (!dict_at(base, catalog_dict->find("AcroForm"))) catalog_dict->set("AcroForm", Dictionary{});
  // The base form is either written in the catalog or an object of its own.
  Object* form_slot = catalog_dict->find("AcroForm");
  std::optional<ObjectId> form_id;
  if (const ObjectId* r = form_slot->reference()) form_id = *r;
  const auto base_form = [&]() -> Dictionary* {
    if (form_id) return *base.get_dictionary_mut(*form_id);
    auto cat = base.get_dictionary_mut(base_catalog_id);
    return cat ? (*cat)->find("AcroForm")->dict() : nullptr;
  };
  if (!array_at(base, base_form()->find("Fields"))) base_form()->set("Fields", Array{});

  FieldNames own;
  FieldNames& known = field_names ? *field_names : own;
  if (!known.known) {
    Array base_roots = *array_at(base, base_form()->find("Fields"));
    collect_names(base, base_roots, known);
    known.known = true;
  }
  rename_fields(base, roots, field_renames(base, known, roots));

  Renames renames;
  Object other_dr_value = other_form.has("DR") ? *other_form.find("DR") : Object();
  if (const Dictionary* other_dr = dict_at(base, &other_dr_value)) {
    const Dictionary dr = *other_dr;
    renames = join_resources(base, *base_form(), dr);
  }
  keep_form_defaults(base, roots, *base_form(), other_form, renames.contains("Font"));
  if (!renames.empty()) {
    FontEntries form_fonts;
    if (auto fonts = renames.find("Font"); fonts != renames.end()) {
      Dictionary* dr = dict_at(base, base_form()->find("DR"));
      const Dictionary* entries = dr ? dict_at(base, dr->find("Font")) : nullptr;
      for (const auto& [old, fresh] : fonts->second)
        if (const Object* font = entries ? entries->find(fresh) : nullptr)
          form_fonts.emplace(fresh, *font);
    }
    std::set<ObjectId> streams;
    std::vector<ObjectId> pending;
    // Fonts renamed in a field's /DA, added to its own /DR once the walk is
    // done: a /DR may be any object, a field of the walk too.
    std::vector<std::pair<ObjectId, std::map<std::string, std::string>>> field_fonts;
    ManipResult<void> renamed;
    walk_fields(base, roots, [&](const FieldVisit& v) {
      std::map<std::string, std::string> fonts;
      if (renamed) renamed = rename_in_da(v.node, renames, fonts);
      if (v.id && !fonts.empty()) field_fonts.emplace_back(*v.id, std::move(fonts));
      for (const ObjectId id : appearance::stream_ids(base, v.node))
        if (streams.insert(id).second) pending.push_back(id);
    });
    if (!renamed) return renamed;
    for (const auto& [id, fonts] : field_fonts)
      if (auto node = base.get_dictionary_mut(id))
        keep_in_field_dr(base, **node, fonts, form_fonts);
    for (const ObjectId id : pending)
      if (auto r = rename_in_stream(base, id, renames); !r) return r;
  }

  Dictionary* form = base_form();
  // The form is an object of its own, or a value of the catalog.
  const ObjectId form_holder = form_id ? *form_id : base_catalog_id;
  Array* fields = prune::owned_array(base, *form->find("Fields"), index, form_holder);
  fields->insert(fields->end(), roots.begin(), roots.end());
  // The added fields, renamed, are the base's from now on.
  if (field_names) collect_names(base, roots, *field_names);
  if (const Object* need = other_form.find("NeedAppearances");
      need && need->boolean() && *need->boolean())
    form->set("NeedAppearances", true);
  if (const Object* flags = other_form.find("SigFlags"); flags && flags->integer()) {
    const Object* mine = form->find("SigFlags");
    const std::int64_t joined =
        (mine && mine->integer() ? *mine->integer() : 0) | *flags->integer();
    if (joined) form->set("SigFlags", joined);
  }
  Object co_value = other_form.has("CO") ? *other_form.find("CO") : Object();
  if (const Array* co = array_at(base, &co_value); co && !co->empty()) {
    const Array order = *co;
    form = base_form();
    if (!array_at(base, form->find("CO"))) form->set("CO", Array{});
    Array* mine = prune::owned_array(base, *base_form()->find("CO"), index, form_holder);
    mine->insert(mine->end(), order.begin(), order.end());
  }
  return {};
}

}  // namespace pdf_manip::merge_form
