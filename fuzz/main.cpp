// One libFuzzer program; QUILLON_FUZZ_TARGET names its body in targets.cpp.

#include "targets.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Not libFuzzer's arguments: Qt would take some of them for its own.
    static int argc = 1;
    static char name[] = "quillon-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::QUILLON_FUZZ_TARGET(data, size);
}
