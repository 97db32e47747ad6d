// Page rate of plain-text extraction over the pages of the corpus benchmark
// set (BENCH.txt), single-threaded: each file opened once, every page's text
// extracted `rounds` times; the best round counts.
//
//   build/bench/bench_text [corpus] [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf-engine/text_extract.hpp"
#include "pdf-syntax/pdf.hpp"

namespace fs = std::filesystem;

// Opens the listed documents before any timing and keeps them in memory, so a round covers page
// lookup and text extraction but no file reading. One settings object passes through the pages of
// all documents and rounds in turn. A missing list ends the run with a success status, and a
// document that does not open is reported and left out of the figures.
int main(int argc, char** argv) {
  const char* env = std::getenv("TARNWICK_CORPUS");
  fs::path corpus = argc > 1 ? argv[1] : env ? env : TARNWICK_DEFAULT_CORPUS;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::ifstream list(corpus / "BENCH.txt");
  if (!list) {
    std::printf("no BENCH.txt under %s: skipped\n", corpus.c_str());
    return 0;
  }
  // Keys carry the "pdfjs/" prefix to match the names in BENCH.txt: a line with "a.pdf", a tab and
  // "x" is stored as "pdfjs/a.pdf" with "x". A name without an entry gets an empty password from
  // the lookup below.
  std::map<std::string, std::string> passwords;
  std::ifstream pw(corpus / "pdfjs/passwords.tsv");
  for (std::string l; std::getline(pw, l);)
    if (auto tab = l.find('\t'); tab != std::string::npos)
      passwords["pdfjs/" + l.substr(0, tab)] = l.substr(tab + 1);

  std::vector<pdf_syntax::Pdf> docs;
  for (std::string name; std::getline(list, name);) {
    if (name.empty() || name[0] == '#') continue;
    std::ifstream in(corpus / name, std::ios::binary);
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>());
    const std::string& p = passwords[name];
    auto pdf = pdf_syntax::Pdf::new_with_password(
        bytes, {reinterpret_cast<const uint8_t*>(p.data()), p.size()});
    if (pdf)
      docs.push_back(std::move(*pdf));
    else
      std::printf("%s does not open\n", name.c_str());
  }
  pdf_engine::InterpreterSettings settings =
      pdf_engine::text_settings(pdf_engine::InterpreterSettings());
  double best = 1e300;
  size_t pages = 0, chars = 0;
  for (int r = 0; r < rounds; ++r) {
    // Reset for each round, so the report counts one pass and fits the time of a single round.
    pages = chars = 0;
    auto start = std::chrono::steady_clock::now();
    for (const auto& pdf : docs) {
      for (size_t i = 0; i < pdf.pages().len(); ++i) {
        auto [text, back] = pdf_engine::extract_text_with_settings(pdf.pages().get(i), settings);
        // The call hands settings back, and they must be stored again before the next page uses
        // them.
        settings = std::move(back);
        chars += text.size();
        ++pages;
      }
    }
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("tarnwick text: %zu pages, %zu bytes of text, %.1f ms, %.1f pages/s\n", pages, chars,
              best * 1000, static_cast<double>(pages) / best);
  return 0;
}
