/*
 * Hands the command line to Commands::run and returns its result as the exit code.
 */
#include "Commands.h"

int main(int argc, char **argv)
{
    return qserver::Commands::run(argc, argv);
}
