// One-page documents built from content text, run through the page runner
// against the recording device.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf_fixture.hpp"
#include "recording_device.hpp"
#include "test-support/pdf_builder.hpp"

namespace pdf_interpret::testing {

// A stream object body with its Length.
inline std::string stream_body(std::string_view dict_inner, std::string_view data) {
  return test_support::stream(dict_inner, data);
}

struct PageSpec {
  std::string content;
  std::string resources = "<<>>";
  std::string page_extra;              // more page dictionary entries
  std::string catalog_extra;           // more catalog entries
  std::map<int, std::string> objects;  // numbers from 10 up
  std::function<void(interpret::InterpreterSettings&)> settings;
  bool log_mask_and_blend = true;
  bool hidden_text = false;  // the device reads hidden optional content's text
};

// Objects: 1 catalog, 2 pages, 3 the page (MediaBox 0 0 200 200), 4 its content.
inline std::string run_page(const PageSpec& spec) {
  std::map<int, std::string> bodies = spec.objects;
  bodies[1] = "<</Type/Catalog/Pages 2 0 R" + spec.catalog_extra + ">>";
  bodies[2] = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
  bodies[3] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources " + spec.resources +
              "/Contents 4 0 R" + spec.page_extra + ">>";
  bodies[4] = stream_body("", spec.content);
  Doc doc(bodies);
  if (!doc.pdf() || doc.pdf()->pages().len() != 1) return "<no page>";
  interpret::InterpreterSettings settings;
  if (spec.settings) spec.settings(settings);
  context::Context ctx(support::Affine{}, support::Rect{0, 0, 200, 200}, doc.pdf()->xref(),
                       std::move(settings));
  RecordingDevice dev(&ctx);
  dev.log_mask_and_blend = spec.log_mask_and_blend;
  dev.hidden_text = spec.hidden_text;
  interpret::interpret_page(doc.pdf()->pages().get(0), ctx, dev);
  return dev.text();
}

inline std::string run_content(std::string content) {
  PageSpec s;
  s.content = std::move(content);
  return run_page(s);
}

}  // namespace pdf_interpret::testing
