/*
 * Applies the process-wide settings, time zone first and then allocator.
 */
#include "ProcessSetup.h"

#include "DateTime.h"
#include "ProcessMemory.h"

namespace platform {

void setUpProcess()
{
    ombrel::DateTime::keepSystemZone();
    keepFreedMemory();
}

} // namespace platform
