#pragma once

#include "SecretProtector.h"

namespace platform {

// Secrets kept by the platform, one per key; never written in clear to a file.
// The same interface as the store library's, so that one QtKeychain wrapper
// serves both.
using CredentialStore = ombrel::SecretProtector;

} // namespace platform
