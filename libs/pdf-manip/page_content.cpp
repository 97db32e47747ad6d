// Reading a page's content into an editor, and writing content back to pages and forms.
#include <algorithm>
#include <functional>
#include <string_view>

#include "pdf-manip/content_editor.hpp"

namespace pdf_manip::content_editor {

namespace {

using error::ManipError;
using tarnwick_mardo::Array;
using tarnwick_mardo::Stream;

// Looks a page up by its number. The check against UINT32_MAX comes before the narrowing cast:
// without it 4294967297 would wrap to 1 and find the first page.
std::optional<ObjectId> find_page(const std::map<std::uint32_t, ObjectId>& pages,
                                  std::uint64_t number) {
  if (number > UINT32_MAX) return std::nullopt;
  const auto it = pages.find(static_cast<std::uint32_t>(number));
  if (it == pages.end()) return std::nullopt;
  return it->second;
}

// One id is stored as a plain reference, any other count as an array, so an empty list gives an
// empty array. The page's own entry is replaced, never an array object it referred to, so another
// page naming that array keeps its content.
void set_contents(Document& doc, ObjectId page, const std::vector<ObjectId>& ids) {
  auto d = doc.get_dictionary_mut(page);
  if (!d) return;
  if (ids.size() == 1) {
    (*d)->set("Contents", Object(ids.front()));
    return;
  }
  Array refs;
  refs.reserve(ids.size());
  for (const ObjectId id : ids) refs.emplace_back(id);
  (*d)->set("Contents", Object(std::move(refs)));
}

}  // namespace

// Fills two maps that must mirror each other: the streams of each page, and the pages of each
// stream. The key is random for each build, so hashes from one instance mean nothing to another.
ContentUsers ContentUsers::build(const Document& doc) {
  ContentUsers users;
  users.key_ = support::random_sip_key();
  users.pages_ = doc.get_pages();
  for (const auto& [number, page] : users.pages_) {
    if (users.by_page_.contains(page)) continue;  // one page object listed twice in the tree
    users.set_page_streams(page, doc.get_page_contents(page));
  }
  return users;
}

// Knows only of use as page content; a stream reached in some other way does not count here.
bool ContentUsers::used_elsewhere(ObjectId stream, ObjectId page) const {
  const auto it = users_.find(stream);
  if (it == users_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](ObjectId p) { return p != page; });
}

// Call this after every change to a page's /Contents, or `used_elsewhere` answers from the old
// list.
void ContentUsers::set_page_streams(ObjectId page, const std::vector<ObjectId>& streams) {
  auto& listed = by_page_[page];
  // Old links go before new ones are made. A stream listed twice is harmless: the second round
  // recreates an empty entry and erases it again.
  for (const ObjectId s : listed) {
    auto& pages = users_[s];
    std::erase(pages, page);
    if (pages.empty()) users_.erase(s);
  }
  listed = streams;
  for (const ObjectId s : streams) {
    auto& pages = users_[s];
    // A page that lists one stream twice is still recorded as one user of it.
    if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
  }
}

ManipResult<ContentEditor> editor_for_page(const Document& doc, std::uint64_t page_number) {
  return editor_for_page(doc, page_number, doc.get_pages());
}

ManipResult<ContentEditor> editor_for_page(const Document& doc, std::uint64_t page_number,
                                           const std::map<std::uint32_t, ObjectId>& pages) {
  const auto page = find_page(pages, page_number);
  if (!page) return std::unexpected(ManipError::page_out_of_range(page_number, pages.size()));
  return ContentEditor::from_stream(doc.get_page_content(*page),
                                    tarnwick_mardo::TrailingOperands::Drop);
}

ManipResult<void> write_editor_to_page(Document& doc, std::uint64_t page_number,
                                       const ContentEditor& editor) {
  ContentUsers users = ContentUsers::build(doc);
  return write_editor_to_page(doc, page_number, editor, users);
}

// Many pages can be written with one `users`, which is kept current by each write, instead of
// walking the document every time.
ManipResult<void> write_editor_to_page(Document& doc, std::uint64_t page_number,
                                       const ContentEditor& editor, ContentUsers& users) {
  const auto page = find_page(users.pages(), page_number);
  if (!page)
    return std::unexpected(ManipError::page_out_of_range(page_number, users.pages().size()));
  auto encoded = editor.encode();  // before anything changes
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  write_page_content(doc, *page, std::move(*encoded), users);
  return {};
}

// Compression is kept only where it makes the data strictly smaller: 10 bytes that deflate to 18
// stay plain, and so does empty content. /DecodeParms goes in both cases, since it described the
// encoding of the replaced data.
void store_content(Stream& s, Bytes plain) {
  Bytes compressed = compress_flate(plain);
  const bool flate = compressed.size() < plain.size();
  s.content = flate ? std::move(compressed) : std::move(plain);
  s.allows_compression = !flate;
  s.dict.remove("DecodeParms");
  if (flate) {
    s.dict.set("Filter", Object("FlateDecode"));
  } else {
    s.dict.remove("Filter");
  }
  // Measured on the stored bytes, as `plain` or `compressed` has been moved from by now.
  s.dict.set("Length", Object(static_cast<std::int64_t>(s.content.size())));
}

Stream new_content_stream(Bytes plain) {
  Stream s;
  store_content(s, std::move(plain));
  return s;
}

// The tag keeps hashes of plain content ('P') apart from those of stored content ('S'), even over
// equal bytes.
support::Hash128 ContentUsers::hash(std::uint8_t tag, std::span<const std::uint8_t> bytes) const {
  support::SipHasher13 h(key_.k0, key_.k1);
  h.write_u8(tag);
  h.write_u64(bytes.size());
  h.write(bytes);
  return h.finish128();
}

support::Hash128 ContentUsers::plain_key(std::span<const std::uint8_t> plain) const {
  return hash('P', plain);
}

std::optional<ObjectId> ContentUsers::copy_of(const Document& doc, ObjectId stream,
                                              const support::Hash128& plain) const {
  const auto it = copies_.find({stream, plain});
  if (it == copies_.end()) return std::nullopt;
  // The copy may have been written again since, for its own page.
  const Copy& known = it->second;
  const auto o = doc.get_object(known.id);
  const Stream* copy = o ? (*o)->stream() : nullptr;
  // The filter is compared as well as the bytes, because the same bytes read differently with and
  // without it.
  if (!copy || copy->dict.has("Filter") != known.flate || hash('S', copy->content) != known.stored)
    return std::nullopt;
  return known.id;
}

// Replaces an earlier record under the same key, such as one `copy_of` has just turned down
// because its copy was rewritten.
void ContentUsers::add_copy(ObjectId stream, const support::Hash128& plain, ObjectId copy,
                            const Stream& stored) {
  copies_.insert_or_assign({stream, plain},
                           Copy{copy, hash('S', stored.content), stored.dict.has("Filter")});
}

// Returns the stream that now holds the content. If pages 1, 2 and 3 share stream 7, writing page
// 1 makes a copy, say 20; writing the same bytes to page 2 reuses 20; page 3, by then the sole
// user of 7, is written in place.
ObjectId write_page_stream(Document& doc, ObjectId page, ObjectId stream, Bytes plain,
                           ContentUsers& users) {
  if (!users.used_elsewhere(stream, page)) {
    if (auto o = doc.get_object_mut(stream); o && (*o)->stream())
      store_content(*(*o)->stream(), std::move(plain));
    return stream;
  }
  // Looked up before compressing: pages sharing a stream mostly rewrite it alike.
  const support::Hash128 key = users.plain_key(plain);
  ObjectId copy;
  if (const auto known = users.copy_of(doc, stream, key)) {
    copy = *known;
  } else {
    copy = doc.add_object(Object(new_content_stream(std::move(plain))));
    if (const auto o = doc.get_object(copy); o && (*o)->stream())
      users.add_copy(stream, key, copy, *(*o)->stream());
  }
  std::vector<ObjectId> ids = doc.get_page_contents(page);
  // Every occurrence is swapped, and the page's other streams keep their places.
  std::replace(ids.begin(), ids.end(), stream, copy);
  set_contents(doc, page, ids);
  users.set_page_streams(page, ids);
  return copy;
}

// Puts the whole content into one stream. With /Contents [7 8], stream 7 or its copy takes
// everything and the page then lists that one alone; 8 stays in the document, as other pages may
// use it.
void write_page_content(Document& doc, ObjectId page, Bytes plain, ContentUsers& users) {
  if (!doc.get_dictionary(page)) return;
  const auto ids = doc.get_page_contents(page);
  const bool first_is_stream = [&] {
    if (ids.empty()) return false;
    auto first = doc.get_object(ids.front());
    return first && (*first)->stream();
  }();
  // add_object replaces whatever a stale highest number left under the new
  // one, so the page is looked up again after it.
  const ObjectId written = first_is_stream
                               ? write_page_stream(doc, page, ids.front(), std::move(plain), users)
                               : doc.add_object(Object(new_content_stream(std::move(plain))));
  // With a single stream, `write_page_stream` has already left both the page and `users` right.
  // With several, the rest must be unlisted, or their old operators would be drawn after the new
  // content.
  if (first_is_stream && ids.size() == 1) return;
  set_contents(doc, page, {written});
  users.set_page_streams(page, {written});
}

}  // namespace pdf_manip::content_editor
