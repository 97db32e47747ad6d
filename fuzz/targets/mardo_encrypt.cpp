// The editable model's encryption round trip: load, encrypt with AES-256, save,
// and load again with the user and with the owner password; both loads must
// give the first load's objects (the /Encrypt dictionary and what saving
// changes on purpose aside). Documents that arrive encrypted are not compared.
// Each load must hold what the read side reads of the objects the trailer
// reaches.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>

#include "mardo/document.hpp"
#include "mardo/encryption/state.hpp"
#include "mardo_compare.hpp"
#include "two_models.hpp"

namespace {

using namespace tarnwick_mardo;
using fuzz::comparable;

void check(const std::map<ObjectId, Object>& want, const std::vector<std::uint8_t>& saved,
           const char* password) {
  auto again = Document::load_mem_with_password(std::span(saved.data(), saved.size()), password);
  if (!again) {
    std::fprintf(stderr, "mardo_encrypt: the encrypted document does not load with %s\n", password);
    __builtin_trap();
  }
  fuzz::check_same_objects("mardo_encrypt: load of the encrypted file", saved, password, *again);
  std::optional<ObjectId> enc;
  if (auto e = again->trailer.get("Encrypt"); e && (*e)->reference()) enc = *(*e)->reference();
  const auto got = comparable(*again, enc);
  if (got != want) {
    std::fprintf(stderr, "mardo_encrypt: loaded with %s\n", password);
    fuzz::report_difference("mardo_encrypt: after encrypting and loading", want, got);
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = Document::load_mem(std::span(data, size));
  if (!doc) return 0;
  fuzz::check_same_objects("mardo_encrypt: load", std::span(data, size), "", *doc);
  if (doc->encryption_state) return 0;
  const auto want = comparable(*doc, std::nullopt);
  auto state = encryption::aes256_encryption_state("owner", "user", 0xF3C);
  if (!state || !doc->encrypt(*state)) return 0;
  auto saved = doc->save_to_bytes();
  if (!saved) return 0;
  check(want, *saved, "user");
  check(want, *saved, "owner");
  return 0;
}
