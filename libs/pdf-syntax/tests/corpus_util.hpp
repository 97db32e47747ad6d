// Helpers shared by the corpus-driven tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corpus_util {

// The value of an environment variable, or empty.
inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// One line split at tabs.
inline std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> cols;
  std::stringstream ss(line);
  std::string col;
  while (std::getline(ss, col, '\t')) cols.push_back(col);
  return cols;
}

// The bytes of `s` as lower-case hexadecimal, as the oracle scripts print texts.
inline std::string hex(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// What a per-file oracle script printed: a line "F path status" opens each
// file's section, and each later line "<tag> a b" adds the row "a b" to it.
struct OracleListing {
  std::map<std::string, int> status;
  std::map<std::string, std::vector<std::string>> rows;
};

// Runs `script` (a path below $TARNWICK_SOURCE) in the corpus folder over
// `files`, paths relative to it.
inline OracleListing run_oracle(const std::string& corpus, const std::string& script,
                                const std::vector<std::string>& files, const std::string& tag) {
  const std::string source = env("TARNWICK_SOURCE");
  std::string cmd = "cd '" + corpus + "' && /usr/bin/python3 '" +
                    (std::filesystem::path(source.empty() ? "." : source) / script).string() + "'";
  for (const auto& f : files) cmd += " '" + f + "'";
  OracleListing out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string current;
  char buf[1 << 14];
  while (fgets(buf, sizeof buf, p)) {
    std::string l(buf);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    auto cols = split_tabs(l);
    if (cols.size() == 3 && cols[0] == "F") {
      current = cols[1];
      out.status[current] = std::stoi(cols[2]);
    } else if (cols.size() >= 2 && cols[0] == tag) {
      out.rows[current].push_back(cols[1] + " " + (cols.size() > 2 ? cols[2] : ""));
    }
  }
  pclose(p);
  return out;
}

}  // namespace corpus_util
