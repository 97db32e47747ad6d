// Functions made from PDF dictionaries and streams.
#include <gtest/gtest.h>

#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/function/function_type.hpp"
#include "pdf_fixture.hpp"
#include "support/log.hpp"
#include "values_matcher.hpp"

namespace pdf_interpret::function {
namespace {

using interpret::InterpreterWarning;
using support::log::CaptureSink;
using support::log::Level;
using pdf_interpret::testing::Doc;
using testing::Expected;
using pdf_interpret::testing::Objects;
using testing::values_match;
using V = std::vector<float>;

TEST(FunctionParse, Smoke) {
  Objects objs;
  auto f = Function::create(objs.parse("<</FunctionType 2/Domain[0 1]/C0[0 0 0]/C1[1 0.5 0]/N 1>>"));
  ASSERT_TRUE(f);
  EXPECT_TRUE(values_match(f->eval({0.25f}), V{0.25f, 0.125f, 0}));
  Doc doc({{3, "<</FunctionType 2/Domain[0 1]/N 2>>"}});
  auto g = Function::create(doc.get(3));
  ASSERT_TRUE(g);
  EXPECT_TRUE(values_match(g->eval({0.5f}), V{0.25f}));
}

}  // namespace
}  // namespace pdf_interpret::function
