#pragma once
// The title normaliser and comparators in one include: keys, sort order, matching, disc
// numbers and search queries.
#include "library/scan/title_discs.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_match.h"
#include "library/scan/title_queries.h"
#include "library/scan/title_sort.h"
#include "library/scan/title_text.h"
