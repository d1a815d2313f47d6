#pragma once
// TheGamesDB as a cover provider: its record.
#include "covers/provider_record.h"

namespace qn::covers {

const ProviderRecord& theGamesDbProvider();

}  // namespace qn::covers
