// A bounded sample of the corpus: load, same objects on 1 and 8 workers, save,
// and the saved file accepted by qpdf with the same pages and text.
// scripts/mardo_corpus.py runs the same checks over the whole corpus.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "mardo/document.hpp"
#include "mardo/encryption/crypt_filters.hpp"
#include "mardo/writer.hpp"
#include "support/crypto.hpp"

namespace tarnwick_mardo {
namespace {

namespace fs = std::filesystem;

const char* kSample[] = {
    "pdf20/Simple PDF 2.0 file.pdf",           // classic table
    "pdf20/PDF 2.0 via incremental save.pdf",  // /Prev chain
    "pdf20/PDF 2.0 with offset start.pdf",     // data before the header
    "pdfjs/annotation-border-styles.pdf",      // hybrid: /XRefStm with object streams
    "pdfjs/ZapfDingbats.pdf",                  // cross-reference and object streams
    "pdfjs/PDFJS-7562-reduced.pdf",
    "pdfjs/autoprint.pdf",
    "pdfjs/TAMReview.pdf",
};

std::string command_output(const std::string& cmd, int* status = nullptr) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    if (status) *status = rc;
  }
  return out;
}

// Appended in place: `"'" + std::string` trips a false overlap warning of g++ 12 at -O3.
std::string quoted(const fs::path& p) {
  std::string q = "'";
  q += p.string();
  q += '\'';
  return q;
}

// The objects but the file's own structure (cross-reference and object
// streams, linearization dictionary), which a save lays out anew.
std::string plain_digest(const Document& doc) {
  std::string out;
  for (const auto& [id, o] : doc.objects) {
    auto type = o.type_name();
    if (type && (*type == "XRef" || *type == "ObjStm")) continue;
    if (o.dict() && o.dict()->has("Linearized")) continue;
    out += std::to_string(id.number) + ":" + writer::object_bytes(o);
  }
  return out;
}

std::string digest(const Document& doc) {
  std::string out;
  for (const auto& [id, o] : doc.objects)
    out += std::to_string(id.number) + ":" + writer::object_bytes(o);
  return out;
}

TEST(Corpus, SampleLoadsAndSavesCleanly) {
  const char* root = std::getenv("TARNWICK_CORPUS");
  if (!root || !fs::exists(root)) GTEST_SKIP() << "corpus absent (TARNWICK_CORPUS)";
  const bool have_qpdf = std::system("qpdf --version > /dev/null 2>&1") == 0;
  const bool have_text = std::system("pdftotext -v > /dev/null 2>&1") == 0;
  const fs::path tmp = fs::temp_directory_path() / ("mardo_corpus_" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  for (const char* name : kSample) {
    const fs::path path = fs::path(root) / name;
    if (!fs::exists(path)) continue;
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto doc = Document::load_mem(bytes);
    ASSERT_TRUE(doc) << name << ": " << to_string(doc.error());
    std::string one;
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
      one = digest(*Document::load_mem(bytes));
    }
    EXPECT_EQ(digest(*doc), one) << name;

    const fs::path out = tmp / "out.pdf";
    const std::size_t pages = doc->get_pages().size();
    ASSERT_TRUE(doc->save(out.string())) << name;
    if (!have_qpdf) continue;
    int status = 0;
    const std::string check = command_output("qpdf --check " + quoted(out) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << name << "\n" << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << name << "\n" << check;
    const std::string npages =
        command_output("qpdf --show-npages " + quoted(path) + " 2>/dev/null");
    EXPECT_EQ(command_output("qpdf --show-npages " + quoted(out) + " 2>/dev/null"), npages) << name;
    EXPECT_EQ(std::to_string(pages) + "\n", npages) << name;
    if (have_text) {
      EXPECT_EQ(command_output("pdftotext -q " + quoted(out) + " -"),
                command_output("pdftotext -q " + quoted(path) + " -"))
          << name;
    }
  }
  fs::remove_all(tmp);
}

TEST(Corpus, EncryptedFilesOpenWithTheirPasswords) {
  const char* root = std::getenv("TARNWICK_CORPUS");
  if (!root || !fs::exists(root)) GTEST_SKIP() << "corpus absent (TARNWICK_CORPUS)";
  const bool have_qpdf = std::system("qpdf --version > /dev/null 2>&1") == 0;
  int checked = 0;
  for (const char* folder : {"qpdf", "pdfjs", "poppler", "samples"}) {
    std::ifstream table(fs::path(root) / folder / "passwords.tsv");
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
      const auto tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string file = line.substr(0, tab);
      const std::string rest = line.substr(tab + 1);
      const std::string password = rest.substr(0, rest.find('\t'));
      const fs::path path = fs::path(root) / folder / file;
      if (!fs::exists(path)) continue;
      int status = 0;
      const std::string npages =
          have_qpdf ? command_output("qpdf --password='" + password + "' --show-npages " +
                                         quoted(path) + " 2>/dev/null",
                                     &status)
                    : "";
      if (!have_qpdf || status != 0)
        continue;  // files qpdf itself cannot open are not ours to judge
      std::ifstream in(path, std::ios::binary);
      const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      auto doc = Document::load_mem_with_password(bytes, password);
      ASSERT_TRUE(doc) << path << ": " << to_string(doc.error());
      EXPECT_EQ(std::to_string(doc->get_pages().size()) + "\n", npages) << path;
      // Saved, it keeps its security: the same objects come back with the
      // same password, and no object without one where it needs one.
      auto saved = doc->save_to_bytes();
      ASSERT_TRUE(saved) << path;
      auto back = Document::load_mem_with_password(*saved, password);
      ASSERT_TRUE(back) << path << ": " << to_string(back.error());
      EXPECT_EQ(plain_digest(*back), plain_digest(*doc)) << path;
      EXPECT_EQ(back->encryption_state->revision, doc->encryption_state->revision) << path;
      EXPECT_EQ(back->encryption_state->permissions, doc->encryption_state->permissions) << path;
      EXPECT_EQ(static_cast<bool>(Document::load_mem(*saved)),
                static_cast<bool>(Document::load_mem(bytes)))
          << path;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

// Clear-text metadata, streams with their own crypt filter and attachments under /EFF:
// every stream's decrypted (still encoded) bytes equal qpdf's raw stream data, as recorded
// for the read-only model's test by its make_crypt_filter_expect.py.
TEST(Corpus, CryptFiltersLikeQpdf) {
  const char* root = std::getenv("TARNWICK_CORPUS");
  const fs::path folder = "libs/pdf-syntax/tests/fixtures/crypto";
  std::ifstream table(folder / "crypt_filter_expect.tsv");
  ASSERT_TRUE(table) << folder;
  struct File {
    std::string password;
    std::map<std::uint32_t, std::string> raw;  // object number -> SHA-256, hex
  };
  std::map<std::string, File> files;
  std::string line;
  while (std::getline(table, line)) {
    std::vector<std::string> cols;
    std::istringstream fields(line);
    for (std::string c; std::getline(fields, c, '\t');) cols.push_back(c);
    if (cols.size() < 3) continue;
    if (cols[0] == "F") files[cols[1]].password = cols[2];
    if (cols[0] == "R" && cols.size() >= 5) files[cols[1]].raw[std::stoul(cols[2])] = cols[4];
  }
  const auto hex = [](const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t c : b) out += {digits[c >> 4], digits[c & 15]};
    return out;
  };
  std::size_t compared = 0, missing = 0;
  for (const auto& [name, f] : files) {
    SCOPED_TRACE(name);
    const bool in_corpus = name.starts_with("corpus/");
    if (in_corpus && (!root || !fs::exists(fs::path(root) / name.substr(7)))) {
      ++missing;
      continue;
    }
    const fs::path path = in_corpus ? fs::path(root) / name.substr(7) : folder / name.substr(8);
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto doc = Document::load_mem_with_password(bytes, f.password);
    ASSERT_TRUE(doc) << to_string(doc.error());
    for (const auto& [id, object] : doc->objects) {
      const Stream* s = object.stream();
      // Object streams are unpacked on load and cross-reference streams dropped.
      if (!s || s->dict.has_type("ObjStm") || s->dict.has_type("XRef")) continue;
      auto want = f.raw.find(id.number);
      ASSERT_NE(want, f.raw.end()) << id.number;
      EXPECT_EQ(hex(support::crypto::sha256({s->content})), want->second) << id.number;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0u);
  if (missing) GTEST_SKIP() << missing << " corpus files not found";
}

}  // namespace
}  // namespace tarnwick_mardo
