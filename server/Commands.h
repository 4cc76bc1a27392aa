#pragma once

namespace qserver::Commands {

// The command line of quillon-server: serve, add-account, seed-demo,
// revoke-tokens, export, import. Exit codes: 0 done, 1 failed, 2 bad arguments.
int run(int argc, char **argv);

} // namespace qserver::Commands
