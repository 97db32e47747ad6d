// A redaction across encryption, as a caller makes it over several calls: the
// document encrypted and saved, opened with the user password, redacted of a
// word of its first page (every page; at most four), saved (still encrypted),
// opened with the password again and saved decrypted. The decrypted file must
// show the word on no page the read side shows; every load must hold the
// pages the read side shows of its bytes, and every saved file show the read
// side the pages saved.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "mardo/document.hpp"
#include "pdf-manip/encrypt.hpp"
#include "pdf-redact/search_redact.hpp"
#include "redacted_term.hpp"
#include "two_models.hpp"

namespace {

using tarnwick_mardo::Document;

constexpr const char* kUser = "user";
constexpr const char* kOwner = "owner";

// The load of a file this target saved with the user password: a refusal is a fault.
Document reopen(const char* what, std::span<const std::uint8_t> saved) {
  auto doc = Document::load_mem_with_password(saved, kUser);
  if (!doc) {
    std::fprintf(stderr, "%s: the saved file does not load with its password: %s\n", what,
                 tarnwick_mardo::to_string(doc.error()).c_str());
    __builtin_trap();
  }
  fuzz::check_same_pages(what, saved, kUser, *doc);
  return std::move(*doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace sr = pdf_redact::search_redact;
  const std::span<const std::uint8_t> bytes(data, size);
  auto doc = Document::load_mem(bytes);
  if (!doc) return 0;
  fuzz::check_same_pages("encrypt_redact: load", bytes, "", *doc);
  const std::size_t pages = doc->get_pages().size();
  if (pages == 0 || pages > fuzz::kMaxRedactedPages) return 0;
  const std::string term = fuzz::term_of(bytes, size);

  if (!doc->encrypt_with_passwords(kUser, kOwner)) return 0;
  auto sealed = doc->save_to_bytes();
  if (!sealed) return 0;
  fuzz::check_saved_pages("encrypt_redact: encrypted save", *sealed, kUser, *doc);

  Document opened = reopen("encrypt_redact: load of the encrypted file", *sealed);
  sr::RedactSearchOptions options;
  options.case_sensitive = true;
  if (!sr::search_and_redact(opened, term, options)) return 0;
  auto redacted = opened.save_to_bytes();
  if (!redacted) return 0;
  fuzz::check_saved_pages("encrypt_redact: redacted save", *redacted, kUser, opened);

  Document plain = reopen("encrypt_redact: load of the redacted file", *redacted);
  pdf_manip::encrypt::remove_encryption(plain);
  auto out = plain.save_to_bytes();
  if (!out) return 0;
  fuzz::check_saved_pages("encrypt_redact: decrypted save", *out, "", plain);

  fuzz::require_term_gone("encrypt_redact: the decrypted file", *out, term);
  return 0;
}
