#pragma once

#include "HttpTransport.h"
#include "ServerReply.h"
#include "ServerStore.h"

#include <functional>

namespace qserver {

// Runs `act` unless the request repeats, by its Idempotency-Key, one that
// this account already made: then the first answer is given again.
Reply answerOnce(ServerStore &store, const HttpRequest &request, const Account &account,
                 const std::function<Reply()> &act);

} // namespace qserver
