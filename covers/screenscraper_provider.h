#pragma once
// ScreenScraper as a cover provider: its record.
#include "covers/provider_record.h"

namespace qn::covers {

const ProviderRecord& screenScraperProvider();

}  // namespace qn::covers
