#pragma once

namespace platform {

// What the process settles before anything else runs: the local time zone
// read once (date conversions would otherwise read the zone file again and
// again) and the allocator's thresholds (keepFreedMemory). The application's
// main() and the benchmarks call it first, so that both run the same way.
void setUpProcess();

} // namespace platform
