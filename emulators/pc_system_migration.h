#pragma once

namespace qn {

// One-time start-up migration: moves configured PC emulators from system 135 ("PC Dos") to 138
// ("PC Windows") unless they are DOS emulators, then records itself under
// "Quarn.Migration.PCWindowsSystemId138" so it never runs again. Call it on the UI thread after the
// catalog is loaded and before any background job starts.
void migratePcWindowsSystemId();

}  // namespace qn
