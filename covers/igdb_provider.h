#pragma once
// IGDB as a cover provider: its record.
#include "covers/provider_records.h"

namespace qn::covers {

const ProviderRecord& igdbProvider();

}  // namespace qn::covers
