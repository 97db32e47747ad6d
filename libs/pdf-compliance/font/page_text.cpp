/*
 * Works out which codes each font shows on a page and in which rendering mode, and keeps the
 * answers for the run. page_tokens fills one shared token buffer and stores the page's code maps
 * in the same pass. The two code lookups use those maps, or build them from a temporary token list
 * that leaves the shared buffer alone. The test for invisible text has its own store, filled by
 * its own walk over the tokens.
 */
#include "pdf-compliance/font/page_text.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

namespace {

struct PageText {
  // Both maps get their entry for a page together. An entry without a value records that the page
  // was tried and gave no codes, so it is not tried again.
  std::unordered_map<size_t, std::optional<CodesByFont>> codes, painted;
  Tokens tokens;
};

// Splits what collect_shown_codes_by_font found into the page's two maps.
void keep_codes(PageText& text, size_t index,
                std::optional<std::unordered_map<std::string, ShownCodes>> shown) {
  std::optional<CodesByFont> all, painted;
  if (shown) {
    all.emplace();
    painted.emplace();
    for (auto& [name, codes] : *shown) {
      all->emplace(name, codes.all);
      painted->emplace(name, codes.painted);
    }
  }
  text.codes.emplace(index, std::move(all));
  text.painted.emplace(index, std::move(painted));
}

// Per page: the fonts shown in a visible mode, and those shown invisibly.
struct RenderModes {
  struct Page {
    // A font may be in both sets, when a page shows it in mode 3 and in another mode.
    std::unordered_set<std::string> visible, invisible;
  };
  std::unordered_map<size_t, Page> pages;
};

// Graphics states nested deeper than this share the innermost one's mode.
constexpr size_t kMaxSavedStates = 1024;

// Follows the rendering mode through Tr, q and Q, and files the current font under the mode in
// force at each show operator.
RenderModes::Page render_modes(std::span<const uint8_t> content) {
  RenderModes::Page out;
  const Tokens tokens = tokenize_pdf_content(content);
  std::vector<bool> saved;  // the invisible flag of each q
  bool invisible = false;   // text rendering mode 3
  std::string current;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token t = tokens[i];
    if (t == "q") {
      if (saved.size() < kMaxSavedStates) saved.push_back(invisible);
    } else if (t == "Q") {
      // A Q with no matching q changes nothing.
      if (!saved.empty()) {
        invisible = saved.back();
        saved.pop_back();
      }
    } else if (t == "Tr") {
      // Only mode 3 counts as invisible; mode 7, which adds text to the clipping path, counts as
      // visible.
      invisible = i >= 1 && tokens[i - 1] == "3";
    } else if (t == "Tf") {
      // Without a usable name before Tf the current font is cleared, so text shown after it is
      // credited to no font.
      current = i >= 2 && tokens[i - 2].size() > 1 && tokens[i - 2].front() == '/'
                    ? std::string(tokens[i - 2].substr(1))
                    : std::string();
    } else if (!current.empty() && (t == "Tj" || t == "TJ" || t == "'" || t == "\"")) {
      (invisible ? out.invisible : out.visible).insert(current);
    }
  }
  return out;
}

}  // namespace

const Tokens& page_tokens(RunContext& run, size_t index, std::span<const uint8_t> content,
                          TextOperandVisitor* also) {
  auto& text = run.extension<PageText>();
  const Tokens& tokens = text.tokens;
  // The buffer is refilled on each call, even when the page's codes are already kept, because the
  // caller wants the tokens themselves.
  tokenize_pdf_content_into(content, text.tokens);
  // Only the walk's pages are asked for their codes.
  if (index < kFontWalkPages && content.size() <= kMaxTokenizedContent &&
      !text.codes.contains(index)) {
    keep_codes(text, index, collect_shown_codes_by_font(tokens, also));
  } else if (also) {
    // When the codes are not collected, the visitor still needs its walk.
    walk_text_operands(tokens, *also);
  }
  return tokens;
}

const Tokens& page_token_buffer(RunContext& run) { return run.extension<PageText>().tokens; }

namespace {

PageText& page_text_of(RunContext& run, size_t index) {
  auto& text = run.extension<PageText>();
  if (text.codes.contains(index)) return text;
  std::optional<std::unordered_map<std::string, ShownCodes>> found;
  // An index past the last page is stored as having no codes.
  if (index < run.pdf().pages().len()) {
    DecodedBytes content = run.page_content(index);
    if (content && content->size() <= kMaxTokenizedContent)
      found = collect_shown_codes_by_font(tokenize_pdf_content(*content));
  }
  keep_codes(text, index, std::move(found));
  return text;
}

}  // namespace

const std::optional<CodesByFont>& page_codes_by_font(RunContext& run, size_t index) {
  // The entry exists by now, so at() does not throw.
  return page_text_of(run, index).codes.at(index);
}

const std::optional<CodesByFont>& page_painted_codes_by_font(RunContext& run, size_t index) {
  return page_text_of(run, index).painted.at(index);
}

bool font_shown_only_invisible(RunContext& run, size_t index, std::string_view font) {
  auto& pages = run.extension<RenderModes>().pages;
  auto it = pages.find(index);
  if (it == pages.end()) {
    // Stays empty for a page that cannot be read, and is stored all the same, so later questions
    // get false without another try.
    RenderModes::Page modes;
    if (index < run.pdf().pages().len()) {
      DecodedBytes content = run.page_content(index);
      if (content && content->size() <= kMaxTokenizedContent) modes = render_modes(*content);
    }
    it = pages.emplace(index, std::move(modes)).first;
  }
  const std::string key(font);
  return it->second.invisible.contains(key) && !it->second.visible.contains(key);
}

}  // namespace pdf_compliance::check
