#pragma once

namespace platform {

// Building a long list or a PDF allocates and frees tens of megabytes in many
// blocks. With glibc's default thresholds the blocks above a few hundred
// kilobytes are mapped and unmapped one by one, and the top of the heap is
// handed back as soon as it is free, so the same memory is faulted in again
// and again (a third of a 1,000-entry register's export went there). This
// keeps up to 64 MB of freed heap for reuse and maps only blocks of 32 MB and
// more. Call it first in main(); does nothing outside glibc.
void keepFreedMemory();

} // namespace platform
