#include "pdf-manip/pages.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "mardo/reader.hpp"
#include "pdf-manip/encrypt.hpp"
#include "pdf-manip/merge_destinations.hpp"
#include "pdf-manip/merge_form.hpp"
#include "pdf-manip/merge_layers.hpp"
#include "pdf-manip/merge_structure.hpp"
#include "pdf-manip/names.hpp"
#include "pdf-manip/prune.hpp"
#include "support/log.hpp"

namespace pdf_manip::pages {

namespace {

using error::ManipError;
using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Error;
using tarnwick_mardo::Object;
using tarnwick_mardo::reader_takes;

// One input that failed: `file_system` when it could not be opened or read.
struct LoadFailure {
  ManipError error;
  bool file_system = false;
};

LoadFailure os_failure(int err) { return {ManipError::wrap(Error::os_error(err)), true}; }

std::expected<Document, LoadFailure> load_path(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_failure(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // A folder opens for reading here; its read would fail with this same error.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return std::unexpected(os_failure(err));
  }
  // Read up to one byte past what the loader takes, so that it refuses a
  // larger file with its own error.
  constexpr std::size_t kCap = tarnwick_mardo::kMaxDocumentSize + 1;
  tarnwick_mardo::Bytes data;
  if (S_ISREG(st.st_mode) && st.st_size > 0)
    data.resize(std::min(static_cast<std::size_t>(st.st_size), kCap));
  std::size_t have = 0;
  std::uint8_t chunk[1 << 16];  // past the size found (a pipe, a file that grew)
  while (have < kCap) {
    const bool full = have == data.size();
    const std::size_t want = full ? std::min(sizeof chunk, kCap - have) : data.size() - have;
    const ssize_t n = ::read(fd, full ? chunk : data.data() + have, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(os_failure(err));
    }
    if (n == 0) break;
    if (full) data.insert(data.end(), chunk, chunk + n);
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(have);
  auto doc = Document::load_mem(data);
  if (!doc) return std::unexpected(LoadFailure{ManipError::wrap(std::move(doc.error()))});
  return std::move(*doc);
}

constexpr std::string_view kNoPagesInCatalog = "cannot find Pages in catalog";
constexpr std::string_view kTreeTooDeep =
    "page tree deeper than its pages are walked: the pages below cannot be merged";

constexpr std::array<std::string_view, 4> kInheritable = {"Resources", "MediaBox", "CropBox",
                                                          "Rotate"};
using Lent = std::array<std::optional<Object>, kInheritable.size()>;

// Objects that describe the inserted file's layout (its cross-reference and
// object streams, its linearization dictionary): the writer never writes
// them, so a copy would only leave a number unused above the highest written
// one, where the trailer's /Size then points past the file's objects.
bool file_structure(const Object& object) {
  auto type = object.type_name();
  return type && (*type == "XRef" || *type == "ObjStm" || *type == "Linearized");
}

Array letter_box() { return Array{Object(0), Object(0), Object(612), Object(792)}; }

// The pages of `doc` in walk order, each with the inheritable entries it
// lacks and the nodes the walk passed to reach it lend it, the nearest
// first: what the reader shows on the page, whatever its /Parent names.
std::vector<std::pair<ObjectId, Lent>> walked_pages(const Document& doc) {
  std::vector<std::pair<ObjectId, Lent>> out;
  tarnwick_mardo::PageTreeIter it(doc);
  while (auto page = it.next()) {
    Lent lent;
    auto own = doc.get_dictionary(*page);
    const auto path = it.ancestors();
    for (auto node = path.rbegin(); node != path.rend(); ++node) {
      auto dict = doc.get_dictionary(*node);
      if (!dict) continue;
      for (std::size_t i = 0; i < kInheritable.size(); ++i) {
        if (lent[i] || (own && reader_takes(doc, **own, kInheritable[i]))) continue;
        if (reader_takes(doc, **dict, kInheritable[i])) lent[i] = *(*dict)->find(kInheritable[i]);
      }
    }
    out.emplace_back(*page, std::move(lent));
  }
  return out;
}

// Gives the copied page the inheritable entries it showed in its own
// document: the values its old page-tree nodes lent it (`lent`, their
// references already renumbered) are set on it, and where nothing lent one
// but a node it now hangs below (`nodes`) would, the reader's default.
void keep_inherited(Document& base, ObjectId page, const std::vector<const Dictionary*>& nodes,
                    Lent lent) {
  auto found = base.get_dictionary_mut(page);
  if (!found) return;
  Dictionary& dict = **found;
  for (std::size_t i = 0; i < kInheritable.size(); ++i) {
    const std::string_view key = kInheritable[i];
    if (reader_takes(base, dict, key)) continue;
    dict.remove(key);
    if (lent[i]) {
      dict.set(key, std::move(*lent[i]));
    } else if (std::any_of(nodes.begin(), nodes.end(), [&](const Dictionary* node) {
                 return node && reader_takes(base, *node, key);
               })) {
      if (key == "Resources") {
        dict.set(key, Dictionary{});
      } else if (key == "MediaBox") {
        dict.set(key, letter_box());
      } else if (key == "CropBox") {
        const Object* media = dict.find("MediaBox");
        dict.set(key, media ? *media : Object(letter_box()));
      } else {
        dict.set(key, Object(0));
      }
    }
  }
}

// Where pages inserted before the base's page `position` go: the nodes from
// the root down to the one whose /Kids take them, and the index there. Past
// the last page that is the end of the root's own /Kids, whatever the kids
// before it hold (nested nodes, nodes without pages, pages); before a page,
// its place among its parent's kids.
struct InsertAt {
  std::vector<ObjectId> nodes;
  std::size_t index = 0;
};

InsertAt insert_at(const Document& base, ObjectId root, std::uint32_t position,
                   std::uint32_t count) {
  if (position > count) {
    const Array* kids = tarnwick_mardo::PageTreeIter::kids(base, root);
    return {{root}, kids ? kids->size() : 0};
  }
  tarnwick_mardo::PageTreeIter it(base);
  // A page a node lists twice is met once for each time.
  std::map<std::pair<ObjectId, ObjectId>, std::size_t> met;
  for (std::uint32_t n = 1; auto page = it.next(); ++n) {
    auto path = it.ancestors();
    if (path.empty()) break;
    const std::size_t seen = met[{path.back(), *page}]++;
    if (n < position) continue;
    const Array* kids = tarnwick_mardo::PageTreeIter::kids(base, path.back());
    std::size_t index = 0, found = 0;
    if (kids) {
      for (; index < kids->size(); ++index) {
        const ObjectId* r = (*kids)[index].reference();
        if (r && *r == *page && found++ == seen) break;
      }
    }
    return {std::move(path), index};
  }
  return {{root}, 0};
}

// What a merge knows of its base between one input and the next, kept up to
// date by each insertion instead of walked again for each input.
struct Known {
  // The base's pages as its walk counts them.
  std::uint32_t pages = 0;
  // The base's tree was found whole by the walk. Pages join it one level
  // below the root, where the walk reaches them, so it stays whole.
  bool whole = false;
  // Copies made so far. Those nothing reaches go once the last input has
  // joined: a copy names only copies of its own input, so none of them names
  // what a later insertion asks about or reaches.
  std::vector<ObjectId> copies;
  merge_form::FieldNames field_names;
  // Who names what, for the questions an insertion asks of arrays of the
  // base (its root's /Kids, the form's /Fields and /CO); refreshed after each
  // insertion for the objects it added or changed (refresh_merged).
  std::optional<names::Index> index;
};

void refresh_named(names::Index& index, const Document& doc, const Object* value) {
  if (const ObjectId* r = value ? value->reference() : nullptr) index.refresh(doc, *r);
}

// Refreshes `index` for what an insertion changed: every object numbered
// above `before` (its copies, and what it or the form's join added), the
// page-tree nodes that took the pages, and what the form's and the layers'
// joins change of the base: its catalog, the form dictionary with its /Fields
// and /CO arrays, and the optional content properties with their
// configuration and its arrays. The copies name only copies, and the joins
// change only their own input's copies besides these.
void refresh_merged(names::Index& index, const Document& doc, std::uint32_t before,
                    const std::vector<ObjectId>& nodes) {
  for (auto it = doc.objects.lower_bound(ObjectId{before + 1, 0}); it != doc.objects.end(); ++it)
    index.refresh(doc, it->first);
  for (const ObjectId node : nodes) {
    index.refresh(doc, node);
    if (auto d = doc.get_dictionary(node)) refresh_named(index, doc, (*d)->find("Kids"));
  }
  const Object* root = doc.trailer.find("Root");
  if (!root || !root->reference()) return;
  index.refresh(doc, *root->reference());
  auto catalog = doc.get_dictionary(*root->reference());
  if (!catalog) return;
  const auto refresh_within = [&](const Object* value, std::initializer_list<const char*> keys,
                                  const Dictionary** out = nullptr) {
    refresh_named(index, doc, value);
    const Dictionary* d = nullptr;
    if (value) {
      auto found = doc.dereference(*value);
      d = found ? found->second->dict() : nullptr;
    }
    if (d)
      for (const char* key : keys) refresh_named(index, doc, d->find(key));
    if (out) *out = d;
  };
  refresh_within((*catalog)->find("AcroForm"), {"Fields", "CO", "DR"});
  const Dictionary* properties = nullptr;
  refresh_within((*catalog)->find("OCProperties"), {"OCGs", "D"}, &properties);
  if (properties)
    refresh_within(properties->find("D"), {"ON", "OFF", "Order", "RBGroups", "Locked"});
}

template <bool kConsume>
ManipResult<void> insert(Document& base,
                         std::conditional_t<kConsume, Document&, const Document&> other,
                         std::uint32_t position, Known* known = nullptr) {
  const auto n = known ? known->pages : static_cast<std::uint32_t>(base.get_pages().size());
  if (position < 1 || std::uint64_t{position} > std::uint64_t{n} + 1)
    return std::unexpected(ManipError::page_out_of_range(position, n));
  // Pages below the walk's depth are kept as written by a load, but neither
  // the base's count nor its kids' order would hold them once pages join,
  // and the inserted document's would be left behind.
  if (!(known && known->whole) && base.page_tree_cut_short())
    return std::unexpected(ManipError::other(std::string(kTreeTooDeep)));
  if (other.page_tree_cut_short())
    return std::unexpected(ManipError::other(std::string(kTreeTooDeep)));
  if (known) known->whole = true;
  // Made on the first insertion of a merge, after the base's load.
  if (known && !known->index) known->index.emplace(base, false);
  names::Index* named = known ? &*known->index : nullptr;
  // Read before the objects move, in the inserted document's numbers.
  auto other_pages = walked_pages(other);

  std::uint32_t k = base.max_id;
  if (!base.objects.empty()) k = std::max(k, base.objects.rbegin()->first.number);
  const std::uint32_t before = k;
  // The writer needs one number above the highest for a cross-reference stream.
  if (other.objects.size() > std::numeric_limits<std::uint32_t>::max() - 2 - std::uint64_t{k})
    return std::unexpected(ManipError::other("too many objects to merge"));
  IdMap ids;
  // A structure object the inserted file's objects name is one of them.
  for (const auto& [id, object] : other.objects)
    if (!file_structure(object) || other.named_structure.contains(id))
      ids.emplace_hint(ids.end(), id, ObjectId{++k, 0});
  for (const ObjectId& id : other.named_structure)
    if (auto hit = ids.find(id); hit != ids.end()) base.named_structure.insert(hit->second);
  // Read before the objects move: the names resolve in `other` alone.
  const auto destinations = merge_destinations::LocalDestinations::read(other);
  // Both maps run in the old ids' order.
  auto next_id = ids.begin();
  for (auto& [old_id, object] : other.objects) {
    if (next_id == ids.end() || next_id->first != old_id) continue;
    Object copy;
    if constexpr (kConsume)
      copy = std::move(object);
    else
      copy = object;
    destinations.localise(copy);
    merge_structure::drop_structure_keys(copy);
    remap_references(copy, ids);
    base.objects.insert_or_assign(base.objects.end(), (next_id++)->second, std::move(copy));
  }
  base.max_id = k;
  std::optional<ObjectId> other_catalog;
  if (const Object* root = other.trailer.find("Root"); root && root->reference()) {
    if (auto hit = ids.find(*root->reference()); hit != ids.end()) other_catalog = hit->second;
  }

  auto catalog = base.catalog();
  const Object* pages_ref = catalog ? (*catalog)->find("Pages") : nullptr;
  if (!pages_ref || !pages_ref->reference())
    return std::unexpected(ManipError::other(std::string(kNoPagesInCatalog)));
  ObjectId root_id = *pages_ref->reference();
  // A root that is no dictionary holds none of the base's pages: a new root
  // takes its place, so the added pages are not lost with it.
  if (!base.get_dictionary(root_id)) {
    Dictionary fresh;
    fresh.set("Type", Object("Pages"));
    root_id = base.add_object(Object(std::move(fresh)));
    (**base.get_dictionary_mut(*base.trailer.find("Root")->reference()))
        .set("Pages", Object(root_id));
  }
  InsertAt at = insert_at(base, root_id, position, n);
  const ObjectId parent = at.nodes.back();
  std::vector<const Dictionary*> nodes;
  for (const ObjectId node : at.nodes) {
    auto dict = base.get_dictionary(node);
    nodes.push_back(dict ? *dict : nullptr);
  }

  Array added;
  for (auto& [old_page, lent] : other_pages) {
    auto hit = ids.find(old_page);
    if (hit == ids.end()) continue;
    const ObjectId page = hit->second;
    added.emplace_back(page);
    for (auto& value : lent)
      if (value) remap_references(*value, ids);
    keep_inherited(base, page, nodes, std::move(lent));
    if (Dictionary* d = base.objects.find(page)->second.dict()) d->set("Parent", parent);
  }
  // Whatever the inserted document kept only for its catalog (its outline,
  // page-tree nodes, name trees, form dictionary, information) goes once its
  // form and its layers have joined the base's. Pages that found no place in
  // the base's tree go too, and their fields with them.
  const auto finish = [&](bool attached) -> ManipResult<void> {
    if (other_catalog && attached) {
      if (auto r = merge_form::join_form(base, *other_catalog,
                                         known ? &known->field_names : nullptr, named);
          !r)
        return r;
      merge_layers::join_layers(base, *other_catalog);
    }
    if (known && known->index) refresh_merged(*known->index, base, before, at.nodes);
    std::vector<ObjectId> own;
    std::vector<ObjectId>& copies = known ? known->copies : own;
    copies.reserve(copies.size() + ids.size());
    for (const auto& [old_id, new_id] : ids) copies.push_back(new_id);
    if (!known) prune::prune_unreachable(base, copies);
    return {};
  };
  Dictionary* node = *base.get_dictionary_mut(parent);
  // An array object something else names too (another node, a form's
  // /Fields) is copied first: the pages go into this node alone.
  Object* value = node->find("Kids");
  Array* kids = value ? prune::owned_array(base, *value, named, parent) : nullptr;
  // Kids that lead to no array list none of the base's pages either.
  if (!kids) {
    node->set("Kids", Array{});
    kids = node->find("Kids")->array();
  }
  const std::size_t index = std::min(kids->size(), at.index);
  kids->insert(kids->begin() + static_cast<std::ptrdiff_t>(index), added.begin(), added.end());
  // The nodes between the root and the one that took the pages hold them too.
  for (std::size_t i = 1; i < at.nodes.size(); ++i) {
    Dictionary* between = *base.get_dictionary_mut(at.nodes[i]);
    const Object* held = between->find("Count");
    const std::int64_t was = held && held->integer() ? *held->integer() : 0;
    const auto more = static_cast<std::int64_t>(added.size());
    between->set("Count", was > std::numeric_limits<std::int64_t>::max() - more ? was : was + more);
  }
  Dictionary* root = *base.get_dictionary_mut(root_id);
  root->set("Count", static_cast<std::int64_t>(static_cast<std::uint32_t>(n + added.size())));
  // The pages joined the root's kids after the base's own, as pages (they
  // were pages in their own tree, and the copy keeps what made them so).
  if (known) known->pages = static_cast<std::uint32_t>(n + added.size());
  return finish(true);
}

}  // namespace

void remap_references(Object& object, const IdMap& ids) {
  if (const ObjectId* r = object.reference()) {
    auto hit = ids.find(*r);
    object = hit == ids.end() ? Object() : Object(hit->second);
  } else if (Array* a = object.array()) {
    for (Object& o : *a) remap_references(o, ids);
  } else if (Dictionary* d = object.dict()) {
    for (auto& entry : *d) remap_references(entry.second, ids);
  } else if (tarnwick_mardo::Stream* s = object.stream()) {
    for (auto& entry : s->dict) remap_references(entry.second, ids);
  }
}

ManipResult<void> insert_pages(Document& base, const Document& other, std::uint32_t position) {
  return insert<false>(base, other, position);
}

namespace {

constexpr const char* kTarget = "pdf_manip::pages";

std::expected<Document, MergeError> merge(const std::vector<std::string>& paths, bool keep,
                                          MergeStats* stats) {
  if (paths.empty())
    return std::unexpected(
        MergeError{0, false, ManipError::simple(error::ManipErrorKind::EmptyPageRange)});
  auto base = load_path(paths[0]);
  if (!base)
    return std::unexpected(MergeError{0, base.error().file_system, std::move(base.error().error)});
  // The merged file is a new document of several inputs: written in the clear
  // (an input needing a password was refused on load).
  encrypt::remove_encryption(*base);
  Known known;
  if (keep) known.pages = static_cast<std::uint32_t>(base->get_pages().size());
  for (std::size_t i = 1; i < paths.size(); ++i) {
    auto other = load_path(paths[i]);
    if (!other)
      return std::unexpected(
          MergeError{i, other.error().file_system, std::move(other.error().error)});
    const auto count = keep ? known.pages : static_cast<std::uint32_t>(base->get_pages().size());
    // Each further document is dropped as soon as its objects have moved over.
    if (auto r = insert<true>(*base, *other, count + 1, keep ? &known : nullptr); !r) {
      // A base without a page tree to hang pages on is the first input's
      // fault; what else fails here is the inserted one's.
      const bool base_fault = r.error().kind == error::ManipErrorKind::Other &&
                              (r.error().message == kNoPagesInCatalog ||
                               (r.error().message == kTreeTooDeep && base->page_tree_cut_short()));
      return std::unexpected(MergeError{base_fault ? 0 : i, false, std::move(r.error())});
    }
  }
  if (keep && stats) stats->kept_pages = known.pages;
  // What the insertions kept of who names what, and of how many pages there
  // are, must be what the document holds: else one of them answered from a
  // count gone stale, and the merge is done again asking the whole document
  // each time.
  if (keep) {
    const auto pages = base->get_pages().size();
    if (known.pages != pages ||
        (known.index && !known.index->same_counts(names::Index(*base, false)))) {
      TW_DEBUG(kTarget,
               "merge of {} files: the counts kept ({} pages) differ from the document's ({} "
               "pages, or who names what); merging again without them",
               paths.size(), known.pages, pages);
      if (stats) ++stats->fallbacks;
      return merge(paths, false, stats);
    }
    prune::prune_unreachable(*base, known.copies);
  }
  return std::move(*base);
}

}  // namespace

std::expected<Document, MergeError> merge(const std::vector<std::string>& paths,
                                          MergeStats* stats) {
  return merge(paths, true, stats);
}

}  // namespace pdf_manip::pages
