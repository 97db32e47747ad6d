// qpdf's view of corpus files, read through the qpdf_keys.py helper: per file
// its status, page count and every object's kind and dictionary keys.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "corpus_util.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/tests/crypto_hex.hpp"

namespace corpus_util {

struct QpdfObject {
  char kind = 'o';  // d, s, n (null) or o (other)
  std::set<std::string> keys;
};
struct QpdfFile {
  int status = -1;
  int pages = -1;
  std::map<std::pair<int, int>, QpdfObject> objects;
};

// Runs the helper script over `files` (paths relative to `corpus`).
inline std::map<std::string, QpdfFile> run_qpdf(const std::filesystem::path& corpus,
                                                const std::filesystem::path& script,
                                                const std::vector<std::string>& files) {
  namespace fs = std::filesystem;
  const fs::path list =
      fs::temp_directory_path() /
      ("tarnwick-qpdf-list-" + std::to_string(getpid()) + "-" + std::to_string(files.size()));
  {
    std::ofstream out(list);
    for (const auto& f : files) out << f << "\n";
  }
  const std::string cmd = "cd '" + corpus.string() + "' && /usr/bin/python3 '" + script.string() +
                          "' < '" + list.string() + "'";
  std::map<std::string, QpdfFile> result;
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
  QpdfFile* cur = nullptr;
  while (std::getline(ss, line)) {
    const std::vector<std::string> cols = split_tabs(line);
    if (cols.size() >= 3 && cols[0] == "F") {
      cur = &result[cols[1]];
      cur->status = std::atoi(cols[2].c_str());
    } else if (cur && cols.size() >= 2 && cols[0] == "P") {
      cur->pages = std::atoi(cols[1].c_str());
    } else if (cur && cols.size() >= 4 && cols[0] == "O") {
      QpdfObject& o = cur->objects[{std::atoi(cols[1].c_str()), std::atoi(cols[2].c_str())}];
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

// Whether qpdf lists the object as null or not at all (it lists objects that
// are referenced but absent as null).
inline bool qpdf_null(const QpdfFile& q, std::pair<int, int> id) {
  auto f = q.objects.find(id);
  return f == q.objects.end() || f->second.kind == 'n';
}

// A dictionary's keys (hex) as qpdf lists them: without keys whose value is
// null, directly or by a reference to a null or absent object.
inline std::set<std::string> qpdf_keys(const QpdfFile& q, const pdf_syntax::Dict& dict) {
  std::set<std::string> keys;
  auto entries = dict.entries();
  while (auto e = entries.next()) {
    if (auto* v = e->second.as_direct(); v && v->is_null()) continue;
    if (auto* r = e->second.as_ref(); r && qpdf_null(q, {r->obj_number, r->gen_number})) continue;
    keys.insert(crypto_test::hex(e->first.as_bytes()));
  }
  return keys;
}

}  // namespace corpus_util
