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

#include "pdf-syntax/object/object.hpp"
#include "corpus_util.hpp"
#include "pdf-syntax/pdf.hpp"

namespace pdf_syntax {
namespace {

namespace fs = std::filesystem;

using corpus_util::env;
using corpus_util::read_file;


std::string hex(Bytes b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

struct Listed {
  char kind = 'o';  // d, s, n (null) or o (other)
  std::set<std::string> keys;
};
struct Listing {
  int status = -1;
  std::map<std::pair<int, int>, Listed> objects;
};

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
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    const std::string tags = cols.size() > 3 ? cols[3] : "";
    auto has = [&](const char* t) { return tags.find(t) != std::string::npos; };
    if ((has("xrefstream") || has("objstm")) && !has("broken-xref"))
      out.push_back({cols[0], has("encrypt")});
  }
  return out;
}

// qpdf's view through the helper script shared with the classic-table test.
std::map<std::string, Listing> run_qpdf(const fs::path& corpus, const fs::path& script,
                                        const std::vector<Candidate>& files) {
  fs::path list = fs::temp_directory_path() / ("tarnwick-qpdf-streams-" + std::to_string(getpid()));
  {
    std::ofstream out(list);
    for (const auto& f : files) out << f.path << "\n";
  }
  const std::string cmd = "cd '" + corpus.string() + "' && /usr/bin/python3 '" + script.string() +
                          "' < '" + list.string() + "'";
  std::map<std::string, Listing> result;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return result;
  std::string text;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  pclose(p);
  fs::remove(list);
  std::stringstream ss(text);
  std::string line;
  Listing* cur = nullptr;
  while (std::getline(ss, line)) {
    std::vector<std::string> cols;
    std::stringstream ls(line);
    std::string col;
    while (std::getline(ls, col, '\t')) cols.push_back(col);
    if (cols.size() >= 3 && cols[0] == "F") {
      cur = &result[cols[1]];
      cur->status = std::atoi(cols[2].c_str());
    } else if (cur && cols.size() >= 4 && cols[0] == "O") {
      Listed& o = cur->objects[{std::atoi(cols[1].c_str()), std::atoi(cols[2].c_str())}];
      o.kind = cols[3][0];
      if (cols.size() > 4) {
        std::stringstream ks(cols[4]);
        std::string k;
        while (ks >> k) o.keys.insert(k);
      }
    }
  }
  return result;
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
  const auto qpdf = run_qpdf(corpus, source / "libs/pdf-syntax/tests/qpdf_keys.py", files);
  ASSERT_FALSE(qpdf.empty()) << "no output from qpdf_keys.py";

  size_t opened = 0, compared = 0, objects = 0, ours_only = 0;
  for (const Candidate& c : files) {
    auto it = qpdf.find(c.path);
    if (it == qpdf.end() || it->second.status != 0) continue;  // damaged by qpdf's account
    SCOPED_TRACE(c.path);
    auto pdf = Pdf::new_with_password(read_file(corpus / c.path), {});
    // Encrypted files need the security handler, which is not linked in yet.
    if (c.encrypted) continue;
    ASSERT_TRUE(pdf) << debug_string(pdf.error());
    ++opened;
    const Listing& q = it->second;
    auto qpdf_null = [&](std::pair<int, int> id) {
      auto f = q.objects.find(id);
      return f == q.objects.end() || f->second.kind == 'n';
    };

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
      std::set<std::string> keys;
      auto entries = ds->first.entries();
      while (auto e = entries.next()) {
        // qpdf leaves out keys whose value is null, directly or by reference.
        if (auto* v = e->second.as_direct(); v && v->is_null()) continue;
        if (auto* r = e->second.as_ref(); r && qpdf_null({r->obj_number, r->gen_number})) continue;
        keys.insert(hex(e->first.as_bytes()));
      }
      EXPECT_EQ(keys, qo.keys) << "object " << id.first << " " << id.second;
    }
    // Objects the map has beyond qpdf's list: entries that a newer section marks
    // free keep their older in-use entry here, while qpdf drops the object.
    const auto ids = pdf->xref().object_ids();
    std::set<uint32_t> streams;
    for (const auto& id : ids) {
      ours_only += qpdf_null({id.obj_number, id.gen_number});
      if (auto e = pdf->xref().entry(id); e && e->kind == MapEntry::Kind::Compressed)
        streams.insert(e->stream);
    }
    // Each object stream was decoded at most once, and reading everything
    // again decodes nothing more.
    const size_t decodes = pdf->xref().data()->decode_count();
    EXPECT_LE(decodes, streams.size());
    for (const auto& id : ids) (void)pdf->xref().get<Object>(id);
    EXPECT_EQ(pdf->xref().data()->decode_count(), decodes);
    ++compared;
  }
  EXPECT_GT(compared, 150u);
  std::printf("[ corpus   ] %zu files open, %zu objects compared with qpdf, %zu more read here\n",
              opened, objects, ours_only);
}

}  // namespace
}  // namespace pdf_syntax
