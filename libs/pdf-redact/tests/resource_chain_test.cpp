// The names the passes that edit a page look up: on the rows the read side
// and the search are tested on, they find what those find.
#include <gtest/gtest.h>

#include <string>

#include "mardo/document.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/tounicode_strip.hpp"
#include "test-support/editable_doc.hpp"
#include "test-support/pdf_builder.hpp"
#include "test-support/resource_chains.hpp"

namespace pdf_redact {
namespace {

using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;

TEST(ResourceChain, PagesLookNamesUpAsTheReadSideDoes) {
  for (const auto& row : test_support::kResourceChainRows) {
    auto objects = test_support::resource_chain_objects(row);
    objects[4] = test_support::stream("", "BT /F1 10 Tf (x) Tj ET");
    const std::string file = test_support::classic_file(objects);
    auto doc = Document::load_mem(test_support::text_bytes(file));
    ASSERT_TRUE(doc) << row.what;
    const auto pages = doc->get_pages();
    ASSERT_EQ(pages.size(), row.in_tree ? 1u : 0u) << row.what;
    if (!row.in_tree) continue;
    const auto resources = redact::container_resources(*doc, pages.at(1), false);
    const Object* value =
        resources ? positioned_text::resource_value(*doc, *resources, row.category, "F1") : nullptr;
    ASSERT_EQ(value != nullptr, row.encoding.has_value()) << row.what;
    if (!value) continue;
    const Dictionary& found = value->stream() ? value->stream()->dict : *value->dict();
    EXPECT_EQ(found.find("Encoding")->name()->bytes, *row.encoding) << row.what;
  }
}

}  // namespace
}  // namespace pdf_redact
