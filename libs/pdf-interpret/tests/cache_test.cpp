#include "pdf-interpret/cache.hpp"

#include <gtest/gtest.h>

TEST(Cache, Placeholder) { EXPECT_EQ(pdf_interpret::cache::Cache().len(), 0u); }
