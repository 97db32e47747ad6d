// An edit of the editable model saved and loaded again, as a caller edits a
// document it opened: with the empty password, else the password "test"
// (encrypted seeds use it). Two annotations go on the first and the last
// page, the document is saved (an encrypted one stays encrypted under the
// same key) and loaded with the same password: the second load must give the
// edited objects. Each load must hold the pages the read side shows of its
// bytes and its reading of every object the trailer reaches, and the saved
// file must show the read side the pages saved, in the order and with the
// text the read side showed of the input, within the bounds of
// saved_bounds.hpp.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "mardo/document.hpp"
#include "mardo_compare.hpp"
#include "pdf-annot/builder.hpp"
#include "pdf-annot/builder/page_attach.hpp"
#include "saved_bounds.hpp"
#include "two_models.hpp"

namespace {

using namespace tarnwick_mardo;
namespace builder = pdf_annot::builder;

constexpr const char* kPassword = "test";

// Builds `b` and hangs it on page `page`; false when either step refuses.
bool annotate(Document& doc, builder::AnnotationBuilder b, std::uint64_t page) {
  auto id = builder::build(std::move(b), doc);
  return id && builder::page_attach::add_annotation_to_page(doc, page, *id).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::string password;
  auto doc = Document::load_mem(bytes);
  if (!doc) {
    doc = Document::load_mem_with_password(bytes, kPassword);
    if (!doc) return 0;
    password = kPassword;
  }
  fuzz::check_same_pages("edit_save: load", bytes, password, *doc);
  fuzz::check_same_objects("edit_save: load", bytes, password, *doc);
  const auto held = fuzz::held_bytes(size, *doc);
  const auto shown = fuzz::shown_text(bytes, password);
  const auto pages = doc->get_pages().size();
  if (pages == 0) return 0;
  const builder::Rect rect{72, 700, 300, 720};
  // Text in both: strings an encrypted document must seal on the way out.
  if (!annotate(*doc,
                builder::contents(builder::quad_points_from_rect(builder::highlight(rect), rect),
                                  "Reviewed (1)"),
                1))
    return 0;
  if (!annotate(*doc, builder::free_text(rect, "Note \xC3\xA9t\xC3\xA9", 12), pages)) return 0;

  const bool encrypted = doc->encryption_state.has_value();
  const auto want = fuzz::comparable(*doc);
  auto saved = doc->save_to_bytes();
  if (!saved) return 0;
  fuzz::check_output_size("edit_save: save", held, *doc, saved->size());
  fuzz::check_root_count("edit_save: save", *doc);
  fuzz::check_saved_pages("edit_save: save", *saved, password, *doc);
  if (shown) fuzz::check_saved_text("edit_save: save", *saved, password, *shown);
  auto again = Document::load_mem_with_password(std::span(saved->data(), saved->size()), password);
  if (!again) {
    std::fprintf(stderr, "edit_save: the saved document does not load with its password\n");
    __builtin_trap();
  }
  if (again->encryption_state.has_value() != encrypted) {
    std::fprintf(stderr, "edit_save: saving %s the encryption\n", encrypted ? "dropped" : "added");
    __builtin_trap();
  }
  const auto got = fuzz::comparable(*again);
  if (got != want) {
    fuzz::report_difference("edit_save: after edit, save and load", want, got);
    __builtin_trap();
  }
  fuzz::check_same_pages("edit_save: load of the saved file", *saved, password, *again);
  fuzz::check_same_objects("edit_save: load of the saved file", *saved, password, *again);
  return 0;
}
