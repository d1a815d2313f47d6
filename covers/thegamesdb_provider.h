#pragma once
// TheGamesDB as a cover provider: its record.
#include "covers/provider_records.h"

namespace qn::covers {

const ProviderRecord& theGamesDbProvider();

}  // namespace qn::covers
