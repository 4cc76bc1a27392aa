#pragma once

// The bodies of the fuzz targets, shared by the libFuzzer programs (fuzz build)
// and the replay test of the ordinary build, which feeds them every corpus and
// regression file.

#include <QList>
#include <cstddef>
#include <cstdint>

namespace fuzz {

using Entry = int (*)(const std::uint8_t *data, std::size_t size);

struct Target
{
    const char *name; // also the folder of its corpus and regressions
    Entry run;
};

// Once per process, after a QCoreApplication exists and before the first input.
void setUp();

const QList<Target> &targets();

int dataSet(const std::uint8_t *data, std::size_t size);
int json(const std::uint8_t *data, std::size_t size);
int datePatterns(const std::uint8_t *data, std::size_t size);
int encodings(const std::uint8_t *data, std::size_t size);
int prefs(const std::uint8_t *data, std::size_t size);
int multipart(const std::uint8_t *data, std::size_t size);
int byteRange(const std::uint8_t *data, std::size_t size);

} // namespace fuzz
