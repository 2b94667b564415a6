#pragma once

#include <cstdint>
#include "pkg_core/export.h"

namespace duvo {

/// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (month 1-12, day 1-31).
DUVO_CORE_EXPORT std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
/// The date of a day count since 1970-01-01, in the proleptic Gregorian calendar.
DUVO_CORE_EXPORT void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month,
                                    unsigned& day);

}  // namespace duvo
