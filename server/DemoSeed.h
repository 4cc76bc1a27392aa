#pragma once

#include "ServerStore.h"

namespace qserver {

// Demo data for one account: its member profile, the reading pages and a few
// default hazards. Running it again changes nothing that is already there.
namespace DemoSeed {

IncomingDataSet dataSet(const Account &account);

} // namespace DemoSeed

} // namespace qserver
