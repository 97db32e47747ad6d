// Validates PDF files against a PDF/A level and prints one JSON line a file:
//   {"path": ..., "level": "2b", "declared": true, "compliant": false,
//    "ms": 1.25, "issues": [{"rule", "severity", "message", "location"}]}
// A file that does not open gives {"path": ..., "error": "Invalid"}.
//
// Usage: pdfa_validate [--level L] [--trace] [--step-times] [--budget-mib N] [--files-from LIST]
// FILE...
//   --level L        validate at L (1a ... 4e); default: the level the file
//                    declares, else 2b ("declared" says which)
//   --trace          add "steps": the driver's calls in order
//   --budget-mib N   the run's decode budget (default 512)
//   --files-from F   read paths from F, one a line ("-" for stdin)
//   --summary        print files, seconds and files/second to stderr at the end
//   --contents       after validating, read every page's content through one
//                    run's decode cache and add "contents": decodes, reuses,
//                    bytes kept and the pages' total content size
//   --step-times     add "step_ms": milliseconds from each driver call to the
//                    next, summed by call name, largest first
//   --run-stats      run the driver's steps once more on one run and add
//                    "run": its decodes and reuses, and the decodes that
//                    reading every page's content again adds (0 when each
//                    content was decoded once and kept)
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pdf-compliance/compliance.hpp"
#include "pdf-compliance/core/steps.hpp"
#include "support/utf8.hpp"

namespace {

using namespace pdf_compliance;

void put_json_string(std::string& out, std::string_view s) {
  std::string text = support::utf8_lossy(s);
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

struct Options {
  std::optional<PdfALevel> level;
  bool trace = false;
  bool summary = false;
  bool contents = false;
  bool run_stats = false;
  bool step_times = false;
  uint64_t budget = uint64_t{512} << 20;
};

std::string validate_file(const std::string& path, const Options& opt) {
  std::string out = "{\"path\": ";
  put_json_string(out, path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return out + ", \"error\": \"unreadable\"}";
  // Read in one piece when the size is known: a byte-wise read of a book of
  // megabytes costs as much CPU as a tenth of its validation.
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  in.seekg(0, std::ios::end);
  if (const std::streamoff size = in.tellg(); size > 0) {
    bytes->resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes->data()), size);
    bytes->resize(static_cast<size_t>(in.gcount()));
  } else {
    in.clear();
    in.seekg(0);  // fails, harmlessly, on a pipe
    in.clear();
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto start = std::chrono::steady_clock::now();
  auto pdf = open_for_validation(std::move(bytes));
  if (!pdf) {
    out += ", \"error\": ";
    put_json_string(out, pdf_syntax::debug_string(pdf.error()));
    return out + "}";
  }
  std::optional<PdfALevel> declared = detect_pdfa_level(*pdf);
  PdfALevel level = opt.level ? *opt.level : declared.value_or(PdfALevel::A2b);
  std::string steps;
  RunContext::Observer observer;
  using Clock = std::chrono::steady_clock;
  std::vector<std::pair<std::string, Clock::time_point>> marks;
  if (opt.step_times) {
    observer = [&marks](int, std::string_view call, std::string_view) {
      marks.emplace_back(std::string(call), Clock::now());
    };
  } else if (opt.trace) {
    observer = [&steps](int step, std::string_view call, std::string_view args) {
      if (!steps.empty()) steps += ", ";
      std::string line = std::to_string(step) + " " + std::string(call);
      if (!args.empty()) line += " (" + std::string(args) + ")";
      put_json_string(steps, line);
    };
  }
  RunOptions run_options;
  run_options.decode_budget = opt.budget;
  ComplianceReport report = pdfa::validate(*pdf, level, observer, run_options);
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  out += ", \"level\": \"" + std::string(level_name(level)) + "\"";
  out += std::string(", \"declared\": ") +
         (declared ? "\"" + std::string(level_name(*declared)) + "\"" : "null");
  out += std::string(", \"compliant\": ") + (report.is_compliant ? "true" : "false");
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", ms);
  out += std::string(", \"ms\": ") + buf + ", \"issues\": [";
  for (size_t i = 0; i < report.issues.size(); ++i) {
    const auto& issue = report.issues[i];
    if (i) out += ", ";
    out += "{\"rule\": ";
    put_json_string(out, issue.rule);
    out += ", \"severity\": ";
    put_json_string(out, to_string(issue.severity));
    out += ", \"message\": ";
    put_json_string(out, issue.message);
    out += ", \"location\": ";
    if (issue.location)
      put_json_string(out, *issue.location);
    else
      out += "null";
    out += "}";
  }
  out += "]";
  if (opt.trace) out += ", \"steps\": [" + steps + "]";
  if (opt.step_times) {
    marks.emplace_back("end", Clock::now());
    std::map<std::string, double> by_call;
    for (size_t i = 0; i + 1 < marks.size(); ++i)
      by_call[marks[i].first] +=
          std::chrono::duration<double, std::milli>(marks[i + 1].second - marks[i].second).count();
    std::vector<std::pair<std::string, double>> sorted(by_call.begin(), by_call.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    out += ", \"step_ms\": {";
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (i) out += ", ";
      put_json_string(out, sorted[i].first);
      out += fmt::format(": {:.3f}", sorted[i].second);
    }
    out += "}";
  }
  if (opt.contents) {
    RunContext run(*pdf, level, run_options);
    uint64_t total = 0;
    for (size_t i = 0; i < pdf->pages().len(); ++i)
      if (auto c = run.page_content(i)) total += c->size();
    const auto& st = run.decode_stats();
    out += fmt::format(
        ", \"contents\": {{\"pages\": {}, \"decodes\": {}, \"reused\": {}, \"kept\": {}, "
        "\"over_budget\": {}, \"total\": {}}}",
        pdf->pages().len(), st.decodes, st.reused, st.kept, st.over_budget, total);
  }
  if (opt.run_stats) {
    RunContext run(*pdf, level, run_options);
    for (auto calls : {phase_one(), phase_two()})
      for (const StepCall& c : calls)
        if (pdf_compliance::in(c.levels, level)) c.run(run);
    const RunContext::DecodeStats st = run.decode_stats();
    for (size_t i = 0; i < pdf->pages().len(); ++i) run.page_content(i);
    out += fmt::format(
        ", \"run\": {{\"pages\": {}, \"decodes\": {}, \"reused\": {}, \"kept\": {}, "
        "\"over_budget\": {}, \"decodes_rereading_pages\": {}}}",
        pdf->pages().len(), st.decodes, st.reused, st.kept, st.over_budget,
        run.decode_stats().decodes - st.decodes);
  }
  return out + "}";
}

int usage() {
  std::fprintf(stderr,
               "usage: pdfa_validate [--level L] [--trace] [--step-times] [--contents] "
               "[--run-stats] [--budget-mib N] "
               "[--summary] "
               "[--files-from LIST] FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--level") {
      auto v = value();
      if (!v || !(opt.level = parse_level_name(*v))) return usage();
    } else if (a == "--trace") {
      opt.trace = true;
    } else if (a == "--contents") {
      opt.contents = true;
    } else if (a == "--step-times") {
      opt.step_times = true;
    } else if (a == "--run-stats") {
      opt.run_stats = true;
    } else if (a == "--summary") {
      opt.summary = true;
    } else if (a == "--budget-mib") {
      auto v = value();
      if (!v) return usage();
      char* end = nullptr;
      unsigned long long mib = std::strtoull(v->c_str(), &end, 10);
      if (v->empty() || *end != '\0') return usage();
      opt.budget = uint64_t(mib) << 20;
    } else if (a == "--files-from") {
      auto v = value();
      if (!v) return usage();
      std::ifstream list;
      std::istream* in = &std::cin;
      if (*v != "-") {
        list.open(*v);
        if (!list) return usage();
        in = &list;
      }
      for (std::string line; std::getline(*in, line);)
        if (!line.empty()) files.push_back(line);
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return usage();
  auto start = std::chrono::steady_clock::now();
  for (const auto& f : files) std::cout << validate_file(f, opt) << "\n" << std::flush;
  if (opt.summary) {
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%zu files in %.2f s: %.1f files/s\n", files.size(), s,
                 double(files.size()) / s);
  }
  return 0;
}
