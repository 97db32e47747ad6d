// Page boundaries between 3 and 14400 units a side: the media box of every
// page, the other boxes of each page dictionary, and a byte scan of the file
// for box arrays wherever they are written.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/content.hpp"
#include "pdf-compliance/document/walk.hpp"

namespace pdf_compliance {

namespace {

using bytes::npos;
using pdf_syntax::Array;

constexpr std::string_view kRule = "6.1.13";
constexpr double kMinSide = 3.0;
constexpr double kMaxSide = 14400.0;

struct Size {
  double w, h;
  bool small() const { return w < kMinSide || h < kMinSide; }
  bool large() const { return w > kMaxSide || h > kMaxSide; }
};

Size media_size(const pdf_syntax::Page& page) {
  const auto& b = page.media_box();
  return {std::fabs(b.x1 - b.x0), std::fabs(b.y1 - b.y0)};
}

// "{prefix}{w}x{h}{suffix}": one decimal for a small box, none for a large one.
template <class Report>
void report_size(Size s, std::string_view prefix, std::string_view small, std::string_view large,
                 Report&& report) {
  if (s.small()) report(fmt::format("{}{:.1f}x{:.1f}{}", prefix, s.w, s.h, small));
  if (s.large()) report(fmt::format("{}{:.0f}x{:.0f}{}", prefix, s.w, s.h, large));
}

bool reads_as_number(check::Bytes b) { return check::parse_real(check::as_text(b)).has_value(); }

// The start of the last ill-formed UTF-8 sequence in b[from, to); npos when
// the bytes are well-formed.
size_t last_utf8_error(check::Bytes b, size_t from, size_t to) {
  size_t last = npos, i = from;
  auto cont = [&](size_t at, uint8_t lo, uint8_t hi) {
    return at < to && b[at] >= lo && b[at] <= hi;
  };
  while (i < to) {
    const uint8_t c = b[i];
    size_t len = 0;
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = cont(i + 1, 0x80, 0xBF) ? 2 : 0;
    } else if (c >= 0xE0 && c <= 0xEF) {
      const uint8_t lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      len = cont(i + 1, lo, hi) && cont(i + 2, 0x80, 0xBF) ? 3 : 0;
    } else if (c >= 0xF0 && c <= 0xF4) {
      const uint8_t lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      len = cont(i + 1, lo, hi) && cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    if (len == 0) {
      last = i;
      len = 1;
    }
    i += len;
  }
  return last;
}

// The box arrays of one key: every occurrence of the key followed (after
// white space) by "[", up to the first "]". Occurrences whose arrays end at
// one "]" read suffixes of one span, which is read once: only its last five
// numbers can be among the exactly four of a suffix, and decoding is in step
// again after the ASCII "[" a suffix follows.
class BoxScan {
 public:
  BoxScan(check::Bytes file, std::string_view key) : file_(file), key_(key) {}

  // The size of the next box array with exactly four numbers; none at the end.
  std::optional<Size> next() {
    while (true) {
      const size_t k = bytes::find(file_, key_, pos_);
      if (k == npos) return std::nullopt;
      pos_ = k + 1;
      size_t open = k + key_.size();
      while (open < file_.size() && (file_[open] == '\t' || file_[open] == '\n' ||
                                     file_[open] == '\r' || file_[open] == ' '))
        ++open;
      if (open >= file_.size() || file_[open] != '[') continue;
      if (close_ == npos || close_ <= open) {
        close_ = bytes::find(file_, "]", open + 1);
        if (close_ == npos) return std::nullopt;  // no later array is closed either
        read_span(open + 1);
      }
      if (auto s = size_of(open + 1)) return s;
    }
  }

 private:
  struct Range {
    size_t start, end;
  };

  void read_span(size_t from) {
    numbers_.clear();
    size_t i = from;
    while (i < close_) {
      while (i < close_ && check::is_ws(file_[i])) ++i;
      const size_t start = i;
      while (i < close_ && !check::is_ws(file_[i])) ++i;
      if (i == start || !reads_as_number(file_.subspan(start, i - start))) continue;
      if (numbers_.size() == 5) numbers_.erase(numbers_.begin());
      numbers_.push_back({start, i});
    }
    bad_utf8_ = last_utf8_error(file_, from, close_);
    next_ws_ = from;
  }

  double value(Range r) const {
    return *check::parse_real(check::as_text(file_.subspan(r.start, r.end - r.start)));
  }

  // The suffix of the span from `from`: its first part may be cut.
  std::optional<Size> size_of(size_t from) {
    if (bad_utf8_ != npos && bad_utf8_ >= from) return std::nullopt;
    if (next_ws_ < from) next_ws_ = from;
    while (next_ws_ < close_ && !check::is_ws(file_[next_ws_])) ++next_ws_;
    std::vector<double> v;
    if (next_ws_ > from && reads_as_number(file_.subspan(from, next_ws_ - from)))
      v.push_back(value({from, next_ws_}));
    if (numbers_.size() == 5 && numbers_.front().start >= next_ws_) return std::nullopt;
    for (const Range& r : numbers_)
      if (r.start >= next_ws_) v.push_back(value(r));
    if (v.size() != 4) return std::nullopt;
    return Size{std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])};
  }

  check::Bytes file_;
  std::string_view key_;
  size_t pos_ = 0;
  size_t close_ = npos;
  std::vector<Range> numbers_;  // the span's last five numbers
  size_t bad_utf8_ = npos;
  size_t next_ws_ = 0;  // the first white space at or after the latest suffix start
};

}  // namespace

namespace check {

void check_page_boundary_sizes(RunContext& run) {
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len(); ++i)
    report_size(media_size(pages[i]), "Page boundary ", " is less than minimum 3 units",
                " exceeds maximum 14400 units", [&](std::string m) {
                  error_at(run.issues(), kRule, std::move(m), page_location(i));
                });
}

void check_all_page_boundaries(RunContext& run) {
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    auto report = [&](std::string m) {
      error_at(run.issues(), kRule, std::move(m), page_location(i));
    };
    report_size(media_size(pages[i]), "MediaBox ", " less than 3 units", " exceeds 14400 units",
                report);
    for (std::string_view box : {"CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
      auto arr = pages[i].page_dict().get<Array>(box);
      if (!arr) continue;
      auto v = arr->collect<double>();
      if (v.size() != 4) continue;
      report_size({std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])}, fmt::format("{} ", box),
                  " less than 3 units", " exceeds 14400 units", report);
    }
  }
}

}  // namespace check

void pdfa::check_page_boundary_sizes(RunContext& run) {
  check::check_page_boundary_sizes(run);
  for (std::string_view key : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"}) {
    BoxScan scan(run.file(), key);
    while (auto s = scan.next()) {
      if (!s->small() && !s->large()) continue;
      check::error(
          run.issues(), kRule,
          fmt::format("{} {:.1f}x{:.1f} {}", key, s->w, s->h,
                      s->small() ? "less than minimum 3 units" : "exceeds maximum 14400 units"));
      return;
    }
  }
}

}  // namespace pdf_compliance
