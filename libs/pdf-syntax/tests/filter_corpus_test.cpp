// Corpus files with cross-reference streams and object streams open, their
// objects and dictionary keys match what `qpdf --json` reports, and each object
// stream is decoded once however many of its members are read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "corpus_util.hpp"
#include "decode_counter.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"
#include "qpdf_listing.hpp"
#include "support/tests/crypto_hex.hpp"
#include "test-support/files.hpp"

namespace pdf_syntax {
namespace {

namespace fs = std::filesystem;

using corpus_util::env;
using corpus_util::split_tabs;
using crypto_test::hex;
using test_support::read_shared;
using Listed = corpus_util::QpdfObject;
using Listing = corpus_util::QpdfFile;

struct Candidate {
  std::string path;
  bool encrypted = false;
};

// Files with a cross-reference stream or object streams, not damaged by the tags.
std::vector<Candidate> candidates(const fs::path& corpus) {
  std::ifstream index(corpus / "index.tsv");
  std::string line;
  std::getline(index, line);
  std::vector<Candidate> out;
  while (std::getline(index, line)) {
    const std::vector<std::string> cols = split_tabs(line);
    const std::string tags = cols.size() > 3 ? cols[3] : "";
    auto has = [&](const char* t) { return tags.find(t) != std::string::npos; };
    if ((has("xrefstream") || has("objstm")) && !has("broken-xref"))
      out.push_back({cols[0], has("encrypt")});
  }
  return out;
}

// A stream whose dictionary has /W and /Size: qpdf lists the newest
// cross-reference stream even when no section names it, which the map does not.
bool is_xref_stream(const Listed& o) {
  return o.kind == 's' && o.keys.count(hex(as_bytes("W"))) && o.keys.count(hex(as_bytes("Size")));
}

TEST(FilterCorpus, StreamFilesOpenAndMatchQpdf) {
  const fs::path corpus = env("TARNWICK_CORPUS");
  if (corpus.empty() || !fs::exists(corpus / "index.tsv"))
    GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0 || !fs::exists("/usr/bin/python3"))
    GTEST_SKIP() << "qpdf or /usr/bin/python3 not installed";
  const fs::path source =
      env("TARNWICK_SOURCE").empty() ? fs::current_path() : fs::path(env("TARNWICK_SOURCE"));
  const auto files = candidates(corpus);
  std::vector<std::string> paths;
  for (const Candidate& c : files) paths.push_back(c.path);
  const auto qpdf =
      corpus_util::run_qpdf(corpus, source / "libs/pdf-syntax/tests/qpdf_keys.py", paths);
  ASSERT_FALSE(qpdf.empty()) << "no output from qpdf_keys.py";

  size_t opened = 0, compared = 0, objects = 0, ours_only = 0;
  for (const Candidate& c : files) {
    auto it = qpdf.find(c.path);
    if (it == qpdf.end() || it->second.status != 0) continue;  // damaged by qpdf's account
    SCOPED_TRACE(c.path);
    auto pdf = Pdf::new_with_password(read_shared(corpus / c.path), {});
    // Encrypted files need the security handler, which is not linked in yet.
    if (c.encrypted) continue;
    ASSERT_TRUE(pdf) << debug_string(pdf.error());
    ++opened;
    const Listing& q = it->second;

    // Every object qpdf lists is read, with the same dictionary keys.
    for (const auto& [id, qo] : q.objects) {
      if (qo.kind == 'n') continue;
      auto obj = pdf->xref().get<Object>({id.first, id.second});
      if (!obj && is_xref_stream(qo)) continue;
      ASSERT_TRUE(obj) << "object " << id.first << " " << id.second;
      ++objects;
      if (qo.kind != 'd' && qo.kind != 's') continue;
      auto ds = dict_or_stream(*obj);
      ASSERT_TRUE(ds) << id.first << " " << id.second;
      EXPECT_EQ(ds->second.has_value(), qo.kind == 's') << id.first;
      EXPECT_EQ(corpus_util::qpdf_keys(q, ds->first), qo.keys)
          << "object " << id.first << " " << id.second;
    }
    // Objects the map has beyond qpdf's list: entries that a newer section marks
    // free keep their older in-use entry here, while qpdf drops the object.
    const auto ids = pdf->xref().object_ids();
    std::set<uint32_t> streams;
    for (const auto& id : ids) {
      ours_only += corpus_util::qpdf_null(q, {id.obj_number, id.gen_number});
      if (auto e = pdf->xref().entry(id); e && e->kind == MapEntry::Kind::Compressed)
        streams.insert(e->stream);
    }
    // Each object stream was decoded at most once, and reading everything
    // again decodes nothing more.
    const size_t decodes = decode_counter::of(pdf->xref().data());
    EXPECT_LE(decodes, streams.size());
    for (const auto& id : ids) (void)pdf->xref().get<Object>(id);
    EXPECT_EQ(decode_counter::of(pdf->xref().data()), decodes);
    ++compared;
  }
  EXPECT_GT(compared, 150u);
  std::printf("[ corpus   ] %zu files open, %zu objects compared with qpdf, %zu more read here\n",
              opened, objects, ours_only);
}

}  // namespace
}  // namespace pdf_syntax
