// Every clean corpus file with a classic cross-reference table opens, and
// its objects and dictionary keys match what `qpdf --json` reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "corpus_util.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"
#include "qpdf_listing.hpp"
#include "test-support/files.hpp"

using namespace pdf_syntax;
namespace fs = std::filesystem;

namespace {

using corpus_util::env;
using corpus_util::QpdfFile;
using corpus_util::run_qpdf;
using corpus_util::split_tabs;
using test_support::read_shared;

// Files whose cross-reference data is a classic table and that are neither
// encrypted nor damaged, by the corpus tags.
std::vector<std::string> candidates(const fs::path& corpus) {
  std::ifstream index(corpus / "index.tsv");
  std::string line;
  std::getline(index, line);
  std::vector<std::string> out;
  while (std::getline(index, line)) {
    const std::vector<std::string> cols = split_tabs(line);
    std::string tags = cols.size() > 3 ? cols[3] : "";
    bool skip = false;
    for (const char* t : {"xrefstream", "objstm", "encrypt", "broken-xref"})
      skip |= tags.find(t) != std::string::npos;
    if (!skip) out.push_back(cols[0]);
  }
  return out;
}

// Tables that qpdf reads silently but that the table reader refuses (entry
// lines of 19 bytes, junk inside an entry line); the repair scan opens them.
const std::set<std::string> kNeedRepair = {
    "pdfjs/issue19802.pdf",
    "qpdf/bad-xref.pdf",
    "samples/019-grayscale-image/grayscale-image.pdf",
};

}  // namespace

TEST(Corpus, ClassicFilesMatchQpdf) {
  fs::path corpus = env("TARNWICK_CORPUS");
  if (corpus.empty() || !fs::exists(corpus / "index.tsv"))
    GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0 || !fs::exists("/usr/bin/python3"))
    GTEST_SKIP() << "qpdf or /usr/bin/python3 not installed";
  fs::path source =
      env("TARNWICK_SOURCE").empty() ? fs::current_path() : fs::path(env("TARNWICK_SOURCE"));
  fs::path script = source / "libs/pdf-syntax/tests/qpdf_keys.py";

  auto files = candidates(corpus);
  auto qpdf = run_qpdf(corpus, script, files);
  ASSERT_FALSE(qpdf.empty()) << "no output from " << script;

  size_t compared = 0;
  for (const auto& name : files) {
    auto it = qpdf.find(name);
    if (it == qpdf.end() || it->second.status != 0) continue;  // damaged by qpdf's account
    SCOPED_TRACE(name);
    const QpdfFile& q = it->second;
    auto bytes = read_shared(corpus / name);
    // Offsets counted from a header that does not start the file are mended
    // by the repair scan, not by the table reader.
    if (bytes->size() < 5 || std::memcmp(bytes->data(), "%PDF-", 5) != 0) continue;
    auto pdf = Pdf::new_with_password(bytes, {});
    if (!pdf && kNeedRepair.count(name)) continue;
    EXPECT_TRUE(pdf) << debug_string(pdf.error());
    if (!pdf) continue;
    ++compared;

    // qpdf also lists objects that are referenced but absent, as null.
    std::set<std::pair<int, int>> mine, theirs;
    for (const auto& id : pdf->xref().object_ids())
      if (!corpus_util::qpdf_null(q, {id.obj_number, id.gen_number}))
        mine.insert({id.obj_number, id.gen_number});
    for (const auto& [id, o] : q.objects)
      if (o.kind != 'n') theirs.insert(id);
    EXPECT_EQ(mine, theirs);
    EXPECT_EQ(int(pdf->pages().len()), q.pages);

    for (const auto& [id, qo] : q.objects) {
      if (qo.kind != 'd' && qo.kind != 's') continue;
      auto obj = pdf->xref().get<Object>({id.first, id.second});
      EXPECT_TRUE(obj) << id.first << " " << id.second;
      if (!obj) continue;
      auto ds = dict_or_stream(*obj);
      EXPECT_TRUE(ds) << id.first << " " << id.second;
      if (!ds) continue;
      EXPECT_EQ(ds->second.has_value(), qo.kind == 's') << id.first;
      EXPECT_EQ(corpus_util::qpdf_keys(q, ds->first), qo.keys)
          << "object " << id.first << " " << id.second;
    }
  }
  EXPECT_GT(compared, 300u);
  std::printf("compared %zu files with qpdf\n", compared);
}
