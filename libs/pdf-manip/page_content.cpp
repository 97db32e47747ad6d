// Reading a page's content into an editor and writing an editor back.
#include <algorithm>

#include "pdf-manip/content_editor.hpp"

namespace pdf_manip::content_editor {

namespace {

using error::ManipError;
using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Stream;

std::vector<ObjectId> reference_elements(const Array& array) {
  std::vector<ObjectId> ids;
  for (const Object& o : array)
    if (const ObjectId* r = o.reference()) ids.push_back(*r);
  return ids;
}

std::optional<ObjectId> find_page(const std::map<std::uint32_t, ObjectId>& pages,
                                  std::uint64_t number) {
  if (number > UINT32_MAX) return std::nullopt;
  const auto it = pages.find(static_cast<std::uint32_t>(number));
  if (it == pages.end()) return std::nullopt;
  return it->second;
}

// A new stream object holding the stored bytes: /Filter (when compressed), then /Length.
ObjectId add_content_stream(Document& doc, Bytes stored, bool compressed) {
  Dictionary dict;
  if (compressed) dict.set("Filter", Object("FlateDecode"));
  Stream stream = Stream::make(std::move(dict), std::move(stored));
  stream.allows_compression = !compressed;
  return doc.add_object(Object(std::move(stream)));
}

}  // namespace

std::vector<ObjectId> get_content_stream_ids(const Document& doc, ObjectId page) {
  auto dict = doc.get_dictionary(page);
  if (!dict) return {};
  const Object* contents = (*dict)->find("Contents");
  if (!contents) return {};
  if (const Array* a = contents->array()) return reference_elements(*a);
  if (const ObjectId* r = contents->reference()) {
    auto target = doc.get_object(*r);
    if (target && (*target)->array()) return reference_elements(*(*target)->array());
    return {*r};
  }
  return {};
}

ContentUsers ContentUsers::build(const Document& doc) {
  ContentUsers users;
  users.pages_ = doc.get_pages();
  for (const auto& [number, page] : users.pages_) {
    if (users.by_page_.contains(page)) continue;  // one page object listed twice in the tree
    users.set_page_streams(page, get_content_stream_ids(doc, page));
  }
  return users;
}

bool ContentUsers::used_elsewhere(ObjectId stream, ObjectId page) const {
  const auto it = users_.find(stream);
  if (it == users_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](ObjectId p) { return p != page; });
}

void ContentUsers::set_page_streams(ObjectId page, const std::vector<ObjectId>& streams) {
  auto& listed = by_page_[page];
  for (const ObjectId s : listed) {
    auto& pages = users_[s];
    std::erase(pages, page);
    if (pages.empty()) users_.erase(s);
  }
  listed = streams;
  for (const ObjectId s : streams) {
    auto& pages = users_[s];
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
  Bytes joined;
  for (const ObjectId id : get_content_stream_ids(doc, *page)) {
    auto object = doc.get_object(id);
    if (!object) continue;
    const Stream* stream = (*object)->stream();
    if (!stream) continue;
    // The line feed keeps an operator at the end of one stream from running
    // into an operand at the start of the next.
    if (!joined.empty()) joined.push_back('\n');
    if (auto decoded = stream->decompressed_content()) {
      joined.insert(joined.end(), decoded->begin(), decoded->end());
    } else {
      joined.insert(joined.end(), stream->content.begin(), stream->content.end());
    }
  }
  return ContentEditor::from_stream(joined);
}

ManipResult<void> write_editor_to_page(Document& doc, std::uint64_t page_number,
                                       const ContentEditor& editor) {
  ContentUsers users = ContentUsers::build(doc);
  return write_editor_to_page(doc, page_number, editor, users);
}

ManipResult<void> write_editor_to_page(Document& doc, std::uint64_t page_number,
                                       const ContentEditor& editor, ContentUsers& users) {
  const auto page = find_page(users.pages(), page_number);
  if (!page)
    return std::unexpected(ManipError::page_out_of_range(page_number, users.pages().size()));
  auto encoded = editor.encode();  // before anything changes
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  Bytes compressed = compress_flate(*encoded);
  const bool flate = compressed.size() < encoded->size();
  Bytes stored = flate ? std::move(compressed) : std::move(*encoded);

  auto page_dict = doc.get_dictionary_mut(*page);
  if (!page_dict) return {};
  const auto ids = get_content_stream_ids(doc, *page);
  // A stream another page shows keeps its content: this page gets its own.
  if (ids.empty() || users.used_elsewhere(ids.front(), *page)) {
    if (!ids.empty()) {
      auto first = doc.get_object(ids.front());
      if (!first || !(*first)->stream()) return {};
    }
    const ObjectId id = add_content_stream(doc, std::move(stored), flate);
    // add_object replaces whatever a stale highest number left under the new
    // one, so the page is looked up again.
    if (auto d = doc.get_dictionary_mut(*page)) (*d)->set("Contents", Object(id));
    users.set_page_streams(*page, {id});
    return {};
  }
  auto first = doc.get_object_mut(ids.front());
  if (!first) return {};
  Stream* stream = (*first)->stream();
  if (!stream) return {};
  const auto length = static_cast<std::int64_t>(stored.size());
  stream->content = std::move(stored);
  stream->allows_compression = !flate;
  if (flate) {
    stream->dict.set("Filter", Object("FlateDecode"));
  } else {
    stream->dict.remove("Filter");
  }
  stream->dict.remove("DecodeParms");
  stream->dict.set("Length", Object(length));
  if (ids.size() > 1) {
    // Streams no longer named stay in the document until something prunes them.
    (*page_dict)->set("Contents", Object(ids.front()));
    users.set_page_streams(*page, {ids.front()});
  }
  return {};
}

}  // namespace pdf_manip::content_editor
