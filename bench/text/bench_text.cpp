// Plain-text page rate over the BENCH.txt pages, single-threaded.
//
// Page rate of plain-text extraction over the pages of the corpus benchmark
// set (BENCH.txt), single-threaded: each file opened once, every page's text
// extracted `rounds` times; the best round counts.
//
//   build/bench/bench_text [corpus] [rounds] [dump-file]
// With a dump file, the text of every page of the last round is written there
// (to check that a speed change leaves the output as it was).
// TARNWICK_BENCH_PER_FILE=1 also lists each file's best CPU time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf-engine/document.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const char* env = std::getenv("TARNWICK_CORPUS");
  fs::path corpus = argc > 1 ? argv[1] : env ? env : TARNWICK_DEFAULT_CORPUS;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::ifstream list(corpus / "BENCH.txt");
  if (!list) {
    std::printf("no BENCH.txt under %s: skipped\n", corpus.c_str());
    return 0;
  }
  std::map<std::string, std::string> passwords;
  std::ifstream pw(corpus / "pdfjs/passwords.tsv");
  for (std::string l; std::getline(pw, l);)
    if (auto tab = l.find('\t'); tab != std::string::npos)
      passwords["pdfjs/" + l.substr(0, tab)] = l.substr(tab + 1);

  std::vector<pdf_engine::document::PdfDocument> docs;
  std::vector<std::string> names;
  for (std::string name; std::getline(list, name);) {
    if (name.empty() || name[0] == '#') continue;
    std::ifstream in(corpus / name, std::ios::binary);
    std::vector<uint8_t> data(fs::file_size(corpus / name));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(data));
    auto pdf = pdf_engine::document::PdfDocument::open_with_password(bytes, passwords[name]);
    if (pdf) {
      docs.push_back(std::move(*pdf));
      names.push_back(name);
    } else {
      std::printf("%s does not open\n", name.c_str());
    }
  }
  // TARNWICK_BENCH_PER_FILE set: the best round's CPU time of each file too.
  const bool per_file = std::getenv("TARNWICK_BENCH_PER_FILE") != nullptr;
  std::vector<double> file_cpu(docs.size(), 1e300);
  std::string dump;
  double best = 1e300, best_cpu = 1e300;
  size_t pages = 0, chars = 0;
  for (int r = 0; r < rounds; ++r) {
    pages = chars = 0;
    auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    for (size_t d = 0; d < docs.size(); ++d) {
      const auto& doc = docs[d];
      const std::clock_t file_start = std::clock();
      for (size_t i = 0; i < doc.page_count(); ++i) {
        std::string text = doc.extract_text(i).value_or(std::string());
        chars += text.size();
        if (argc > 3 && r == rounds - 1) dump += text + "\f\n";
        ++pages;
      }
      file_cpu[d] = std::min(file_cpu[d], static_cast<double>(std::clock() - file_start));
    }
    best_cpu = std::min(best_cpu, static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (argc > 3) std::ofstream(argv[3], std::ios::binary) << dump;
  std::printf(
      "tarnwick text: %zu pages, %zu bytes of text, %.1f ms, %.1f pages/s; CPU %.1f ms, %.1f "
      "pages/s\n",
      pages, chars, best * 1000, static_cast<double>(pages) / best, best_cpu * 1000,
      static_cast<double>(pages) / best_cpu);
  if (per_file)
    for (size_t d = 0; d < docs.size(); ++d)
      std::printf("  %7.2f ms  %s\n", file_cpu[d] * 1000 / CLOCKS_PER_SEC, names[d].c_str());
  return 0;
}
