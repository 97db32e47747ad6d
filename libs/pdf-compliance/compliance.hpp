// The PDF/A validator: levels, the report and the validation entry points.
#pragma once

#include "pdf-compliance/core/driver.hpp"
#include "pdf-compliance/core/level.hpp"
#include "pdf-compliance/core/report.hpp"
