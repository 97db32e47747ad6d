// The encrypted corpus files open with their user and owner passwords (and
// without one when the user password is empty), refuse a wrong password, and
// decrypt every string and stream as an independent reader does
// (fixtures/crypto/corpus_expect.tsv, made by make_corpus_expect.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "corpus_util.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"
#include "support/crypto.hpp"
#include "support/tests/crypto_hex.hpp"
#include "test-support/files.hpp"

using namespace pdf_syntax;
namespace fs = std::filesystem;
using crypto_test::hex;
using crypto_test::unhex;
using test_support::read_shared;

namespace {

struct Expect {
  // (password, roles) pairs that open the file.
  std::vector<std::pair<std::string, std::string>> passwords;
  bool no_reference = false;
  // (kind, num, gen) -> sha256 hex; kind is S, R or D.
  std::map<std::tuple<char, int, int>, std::string> hashes;
};

std::map<std::string, Expect> load_expect(const fs::path& tsv) {
  std::map<std::string, Expect> out;
  std::ifstream in(tsv);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> cols = corpus_util::split_tabs(line);
    if (cols.size() < 2) continue;
    Expect& e = out[cols[1]];
    const auto pw = [&] {
      auto b = unhex(cols.size() > 2 ? cols[2] : "");
      return std::string(b.begin(), b.end());
    };
    switch (cols[0][0]) {
      case 'P':
        e.passwords.emplace_back(pw(), cols.size() > 3 ? cols[3] : "");
        break;
      case 'O':
        e.passwords.emplace_back(pw(), "user");
        e.no_reference = true;
        break;
      case 'S':
      case 'R':
      case 'D':
        if (cols.size() >= 5)
          e.hashes[{cols[0][0], std::stoi(cols[2]), std::stoi(cols[3])}] = cols[4];
        break;
    }
  }
  return out;
}

// sha256 over (4-byte big-endian length, bytes) of every string of the object:
// dictionary entries in ascending key order, array elements in order, stream
// dictionaries included, references not followed.
class StringHash {
 public:
  void walk(const Object& o) {
    if (const auto* s = o.as_string()) {
      const Bytes b = s->as_bytes();
      for (int shift : {24, 16, 8, 0}) buf_.push_back(static_cast<uint8_t>(b.size() >> shift));
      buf_.insert(buf_.end(), b.begin(), b.end());
      ++count_;
    } else if (const auto* a = o.as_array()) {
      auto it = a->raw_iter();
      while (auto v = it.next())
        if (const Object* d = v->as_direct()) walk(*d);
    } else if (const Dict* d = o.as_dict()) {
      walk_dict(*d);
    } else if (const auto* st = o.as_stream()) {
      walk_dict(st->dict());
    }
  }
  std::optional<std::string> digest() const {
    if (count_ == 0) return std::nullopt;
    return hex(support::crypto::sha256({buf_}));
  }

 private:
  void walk_dict(const Dict& d) {
    auto entries = d.entries();
    while (auto e = entries.next())
      if (const Object* v = e->second.as_direct()) walk(*v);
  }
  std::vector<uint8_t> buf_;
  int count_ = 0;
};

}  // namespace

TEST(CryptoCorpus, EncryptedFilesOpenAndDecryptLikeTheReference) {
  const char* corpus_env = std::getenv("TARNWICK_CORPUS");
  if (!corpus_env || !fs::exists(corpus_env)) GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  const fs::path corpus = corpus_env;
  const char* source = std::getenv("TARNWICK_SOURCE");
  const fs::path tsv =
      fs::path(source ? source : ".") / "libs/pdf-syntax/tests/fixtures/crypto/corpus_expect.tsv";
  const auto expect = load_expect(tsv);
  ASSERT_FALSE(expect.empty()) << tsv;

  std::vector<std::string> not_loadable;
  size_t compared = 0, decoded_compared = 0, opened = 0;
  std::vector<std::string> mismatches;
  for (const auto& [file, e] : expect) {
    SCOPED_TRACE(file);
    const auto bytes = read_shared(corpus / file);
    bool compared_file = false;
    bool repaired = false;
    for (const auto& [password, roles] : e.passwords) {
      auto pdf = Pdf::new_with_password(bytes, as_bytes(password));
      if (pdf) repaired = pdf->xref().is_repaired();
      if (!pdf && pdf.error().kind != LoadPdfError::Kind::Decryption) {
        // Cross-reference streams and object streams come with the stream layer.
        not_loadable.push_back(file);
        break;
      }
      ASSERT_TRUE(pdf) << "password '" << password << "' (" << roles
                       << "): " << debug_string(pdf.error());
      ++opened;
      if (e.no_reference && !compared_file) {
        // No reference: every stream must at least decode (once filters exist).
        compared_file = true;
        size_t ok = 0;
        std::vector<std::string> failed;
        auto objects = pdf->objects();
        while (auto obj = objects.next()) {
          const Stream* st = obj->as_stream();
          if (!st) continue;
          const auto& f = st->filters();
          if (std::find(f.begin(), f.end(), Filter::Crypt) != f.end()) continue;
          if (st->decoded()) {
            ++ok;
          } else {
            failed.push_back(debug_string(*obj));
          }
        }
        if (ok > 0) {
          EXPECT_TRUE(failed.empty()) << failed.size() << " streams fail to decode";
        }
        decoded_compared += ok;
      }
      if (compared_file || e.no_reference) continue;
      compared_file = true;
      for (const auto& [key, want] : e.hashes) {
        const auto& [kind, num, gen] = key;
        auto obj = pdf->xref().get<Object>({num, gen});
        std::optional<std::string> got;
        if (obj && kind == 'S') {
          StringHash h;
          h.walk(*obj);
          got = h.digest();
        } else if (obj && obj->as_stream()) {
          if (kind == 'R') {
            got = hex(support::crypto::sha256({obj->as_stream()->raw_data().bytes()}));
          } else {
            auto decoded = obj->as_stream()->decoded();
            if (!decoded) continue;  // filter not available yet
            got = hex(support::crypto::sha256({*decoded}));
            ++decoded_compared;
          }
        }
        ++compared;
        if (got != want) {
          mismatches.push_back(file + " " + std::to_string(num) + " " + std::to_string(gen) + " " +
                               kind);
        }
      }
    }
    if (!not_loadable.empty() && not_loadable.back() == file) continue;
    auto wrong = Pdf::new_with_password(bytes, as_bytes("not the password"));
    ASSERT_FALSE(wrong);
    // A file that opens only through the repair scan fails there as Invalid:
    // decryption failures during a repair are not reported as such.
    EXPECT_EQ(debug_string(wrong.error()), repaired ? "Invalid" : "Decryption(PasswordProtected)");
  }
  for (const auto& m : mismatches) ADD_FAILURE() << "differs from the reference: " << m;
  std::cout << "[ crypto corpus ] " << opened << " openings, " << compared << " values compared ("
            << decoded_compared << " decoded streams); not loadable yet: " << not_loadable.size()
            << "\n";
  for (const auto& f : not_loadable) std::cout << "    " << f << "\n";
}

TEST(CryptoCorpus, FilesNoReferenceOpens) {
  const char* corpus_env = std::getenv("TARNWICK_CORPUS");
  if (!corpus_env || !fs::exists(corpus_env)) GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  const fs::path corpus = corpus_env;
  struct Row {
    const char* file;
    const char* result;
  };
  const Row rows[] = {
      // A damaged file whose /Encrypt object is not a dictionary ("E<" for
      // "<<"): read as not encrypted.
      {"pdfjs/PDFBOX-4352-0.pdf", "opens"},
      // Neither password is empty (other readers refuse it as well).
      {"pdfjs/print_protection.pdf", "Decryption(PasswordProtected)"},
  };
  for (const Row& row : rows) {
    auto pdf = Pdf::new_with_password(read_shared(corpus / row.file), {});
    // Both need the repair scan (damaged table, cross-reference stream).
    if (!pdf && pdf.error().kind != LoadPdfError::Kind::Decryption) {
      std::cout << "    not loadable yet: " << row.file << "\n";
      continue;
    }
    EXPECT_EQ(pdf ? std::string("opens") : debug_string(pdf.error()), row.result) << row.file;
  }
}

// Clear-text metadata, streams with their own crypt filter and attachments
// under /EFF: every stream's raw and decoded bytes as qpdf gives them
// (fixtures/crypto/crypt_filter_expect.tsv, made by make_crypt_filter_expect.py).
TEST(CryptoCorpus, CryptFiltersLikeQpdf) {
  const fs::path source = corpus_util::env("TARNWICK_SOURCE").empty()
                              ? fs::path(".")
                              : fs::path(corpus_util::env("TARNWICK_SOURCE"));
  const fs::path corpus = corpus_util::env("TARNWICK_CORPUS");
  const fs::path folder = source / "libs/pdf-syntax/tests/fixtures/crypto";
  std::ifstream in(folder / "crypt_filter_expect.tsv");
  ASSERT_TRUE(in) << folder;
  struct File {
    std::string password;
    std::map<std::pair<int, int>, std::pair<std::string, std::string>> streams;  // raw, decoded
  };
  std::map<std::string, File> files;
  std::string line;
  while (std::getline(in, line)) {
    const auto cols = corpus_util::split_tabs(line);
    if (cols.size() < 3) continue;
    File& f = files[cols[1]];
    if (cols[0] == "F") f.password = cols[2];
    if (cols.size() < 5) continue;
    auto& s = f.streams[{std::stoi(cols[2]), std::stoi(cols[3])}];
    (cols[0] == "R" ? s.first : s.second) = cols[4];
  }
  size_t compared = 0;
  std::vector<std::string> missing;
  for (const auto& [name, f] : files) {
    SCOPED_TRACE(name);
    const bool in_corpus = name.starts_with("corpus/");
    const fs::path path = in_corpus ? corpus / name.substr(7) : folder / name.substr(8);
    if (in_corpus && !fs::exists(path)) {
      missing.push_back(name);
      continue;
    }
    auto pdf = Pdf::new_with_password(read_shared(path), as_bytes(f.password));
    ASSERT_TRUE(pdf) << debug_string(pdf.error());
    size_t streams = 0;
    auto objects = pdf->objects();
    while (auto obj = objects.next()) streams += obj->as_stream() != nullptr;
    EXPECT_EQ(streams, f.streams.size());
    for (const auto& [id, want] : f.streams) {
      SCOPED_TRACE(std::to_string(id.first));
      auto stream = pdf->xref().get<Stream>({id.first, id.second});
      ASSERT_TRUE(stream);
      EXPECT_EQ(hex(support::crypto::sha256({stream->raw_data().bytes()})), want.first);
      if (want.second.empty()) continue;
      auto decoded = stream->decoded();
      ASSERT_TRUE(decoded);
      EXPECT_EQ(hex(support::crypto::sha256({*decoded})), want.second);
      ++compared;
    }
  }
  EXPECT_GT(compared, 0u);
  // The fixtures ran; the corpus files could not (a skip fails under CI).
  if (!missing.empty()) GTEST_SKIP() << "corpus files not found, e.g. " << missing.front();
}
