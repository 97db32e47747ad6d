// Metadata checks not built yet: each is a no-op until its own file defines
// it (then its line here goes). The clause table marks what they will report
// as not checked.
#include "pdf-compliance/metadata/checks.hpp"

namespace pdf_compliance {}  // namespace pdf_compliance
