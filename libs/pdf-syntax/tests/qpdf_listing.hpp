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

namespace corpus_util {

// One line split at tabs.
inline std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> cols;
  std::stringstream ss(line);
  std::string col;
  while (std::getline(ss, col, '\t')) cols.push_back(col);
  return cols;
}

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
  const fs::path list = fs::temp_directory_path() /
                        ("tarnwick-qpdf-list-" + std::to_string(getpid()) + "-" +
                         std::to_string(files.size()));
  {
    std::ofstream out(list);
    for (const auto& f : files) out << f << "\n";
  }
  const std::string cmd = "cd '" + corpus.string() + "' && /usr/bin/python3 '" +
                          script.string() + "' < '" + list.string() + "'";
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

// Lower-case hex of a byte range.
template <class Bytes>
std::string hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

}  // namespace corpus_util
