/*
 * Finds rendering intent names outside the four standard ones and reports each with its location.
 * Content passes token by token through IntentScan, whose finish then searches the same bytes
 * again for inline images. check_rendering_intents takes its content messages from the scan cache,
 * which on a miss calls scan_content_tokens here, whereas check_ri_in_content scans afresh.
 * Intents of graphics states and image XObjects are read from resource dictionaries instead.
 */
#include "pdf-compliance/color/rendering_intent.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/device_color.hpp"
#include "pdf-compliance/color/scan_cache.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

namespace {

// The clause emit uses for inline image messages; ri operands go under kOperatorRule.
constexpr std::string_view kRule = "6.2.6";

// The intent name after "/Intent" and the next "/" in an inline image's
// dictionary text; none when either is missing.
std::optional<std::span<const uint8_t>> inline_intent(std::span<const uint8_t> dict) {
  // In "/Intent /Foo /W 5" the key is at 0 and the search for the slash starts at 7, past the key,
  // and finds 8. The name ends at the space at 12, so the result is the 3 bytes "Foo".
  size_t key = bytes::find(dict, "/Intent");
  if (key == bytes::npos) return std::nullopt;
  size_t slash = bytes::find(dict, "/", key + 7);
  if (slash == bytes::npos) return std::nullopt;
  size_t end = slash + 1;
  while (end < dict.size()) {
    uint8_t b = dict[end];
    if (bytes::is_white(b) || b == '/') break;
    ++end;
  }
  return dict.subspan(slash + 1, end - slash - 1);
}

}  // namespace

bool is_standard_intent(std::string_view n) {
  return n == "Perceptual" || n == "Saturation" || n == "RelativeColorimetric" ||
         n == "AbsoluteColorimetric";
}

namespace {

// The ri operands, fed one token at a time; then the inline images.
class IntentScan {
 public:
  // An operand follows the PDF order, name before operator, so the name is checked when "ri"
  // arrives. prev_ is only a view: the text of a token must stay alive until the next one has been
  // handled.
  void token(std::string_view t) {
    if (t == "ri" && !prev_.empty() && prev_.front() == '/') {
      std::string_view intent = prev_.substr(1);
      if (!is_standard_intent(intent))
        out_.push_back(
            fmt::format("Invalid rendering intent '{}'",
                        text::lossy(text::Bytes(reinterpret_cast<const uint8_t*>(intent.data()),
                                                intent.size()))));
    }
    prev_ = t;
  }
  // Call it once, after the last token: it moves the messages out. The ri messages come first,
  // then at most one for inline images, since returning true stops the walk at the first invalid
  // one.
  std::vector<std::string> finish(std::span<const uint8_t> content) {
    for_each_inline_image_dict(content, [&](std::span<const uint8_t> dict) {
      // "/Intent" alone takes 7 bytes, so a shorter dictionary cannot name one.
      if (dict.size() < 7) return false;
      auto intent = inline_intent(dict);
      if (!intent || is_standard_intent(text::view(*intent))) return false;
      out_.push_back(
          fmt::format("Inline image has invalid /Intent /{}", text::utf8_or(*intent, "?")));
      return true;
    });
    return std::move(out_);
  }

 private:
  std::vector<std::string> out_;
  std::string_view prev_;
};

}  // namespace

std::vector<std::string> intent_messages(std::span<const uint8_t> content) {
  IntentScan scan;
  for_each_content_token(content, [&](std::string_view t) { scan.token(t); });
  return scan.finish(content);
}

// Feeds colour, intents and q nesting from one tokenizing pass, so that the cache can fill all
// three answers together.
ContentTokenScan scan_content_tokens(std::span<const uint8_t> content) {
  ColorScan color;
  IntentScan intents;
  int64_t depth = 0, deepest = 0;
  for_each_content_token(content, [&](std::string_view t) {
    color.token(t);
    intents.token(t);
    if (t.size() != 1) return;
    // The peak is taken as each q opens, so "q q Q q Q Q" gives 2 and content without q gives 0.
    if (t[0] == 'q') deepest = std::max(deepest, ++depth);
    if (t[0] == 'Q') --depth;
  });
  return {color.result(), intents.finish(content), deepest};
}

namespace {

// An ri operand is a fault of the content stream, an ExtGState /RI one of the
// graphics state: parts 2 and 3 file them under those clauses (6.2.2, 6.2.5),
// as the test files do; the renumbering gives each part its number.
constexpr std::string_view kOperatorRule = "6.2.6-ri";
constexpr std::string_view kStateRule = "6.2.6-gs";

// The clause is chosen by how the message begins, so the wording in IntentScan::token and the
// prefix tested here must change together. Absent messages, as for content that could not be
// decoded, report nothing.
void emit(const std::optional<std::vector<std::string>>& messages, std::string_view location,
          Issues& issues) {
  if (!messages) return;
  for (const auto& m : *messages)
    error_at(issues, m.starts_with("Invalid rendering intent") ? kOperatorRule : kRule, m,
             location);
}

}  // namespace

void check_ri_in_content(std::span<const uint8_t> content, std::string_view location,
                         Issues& issues) {
  emit(intent_messages(content), location, issues);
}

void check_ri_in_extgstate(RunContext& run, const Dict& resources, std::string_view location,
                           Issues& issues) {
  auto states = shared_dict(run, resources, "ExtGState");
  if (!states) return;
  for_each_entry_as<Dict>(*states, [&](const Name&, const Dict& gs) {
    auto ri = gs.get<Name>("RI");
    if (ri && !is_standard_intent(ri->bytes_text()))
      error_at(issues, kStateRule,
               fmt::format("Invalid rendering intent '{}' in ExtGState", name_text(*ri)), location);
  });
}

void check_rendering_intents(RunContext& run) {
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    const Dict& page = pages.get(i).page_dict();
    const std::string loc = page_location(i);
    emit(page_intents(run, i), loc, run.issues());
    if (auto res = shared_dict(run, page, "Resources")) {
      check_ri_in_extgstate(run, *res, loc, run.issues());
      // Forms count because the page's resources list them, whether or not the content paints
      // them. A form listed by ten pages is scanned once through the cache, yet its faults are
      // reported for each of the ten.
      if (auto xo = shared_dict(run, *res, "XObject"))
        for_each_entry_as<Stream>(*xo, [&](const Name&, const Stream& form) {
          if (!name_is(form.dict(), "Subtype", "Form")) return;
          emit(stream_intents(run, form), loc + "/XObject", run.issues());
          if (auto fres = shared_dict(run, form.dict(), "Resources"))
            check_ri_in_extgstate(run, *fres, loc, run.issues());
        });
    }
    for_each_appearance_stream(page, [&](std::string_view, const Stream& s) {
      emit(stream_intents(run, s), loc + "/Annot/AP", run.issues());
      if (auto sres = shared_dict(run, s.dict(), "Resources"))
        check_ri_in_extgstate(run, *sres, loc, run.issues());
    });
  }
}

// Looks at images listed directly in a page's resources. An absent /Intent, or one that is not a
// name, is not reported.
void check_image_xobject_intent(RunContext& run) {
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    auto res = shared_dict(run, pages.get(i).page_dict(), "Resources");
    if (!res) continue;
    auto xo = shared_dict(run, *res, "XObject");
    if (!xo) continue;
    for_each_entry_as<Stream>(*xo, [&](const Name&, const Stream& s) {
      if (!name_is(s.dict(), "Subtype", "Image")) return;
      auto intent = s.dict().get<Name>("Intent");
      if (intent && !is_standard_intent(intent->bytes_text()))
        error_at(run.issues(), "6.2.6-img",
                 fmt::format("Image XObject has invalid rendering intent '{}'", name_text(*intent)),
                 page_location(i));
    });
  }
}

}  // namespace pdf_compliance::check
