#pragma once
// IGDB as a cover provider: its record.
#include "covers/provider_record.h"

namespace qn::covers {

const ProviderRecord& igdbProvider();

}  // namespace qn::covers
