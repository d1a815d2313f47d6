#pragma once
// SteamGridDB as a cover provider: its record.
#include "covers/provider_record.h"

namespace qn::covers {

const ProviderRecord& steamGridDbProvider();

}  // namespace qn::covers
