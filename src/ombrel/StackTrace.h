#pragma once

#include <QString>

namespace ombrel {

// The calling thread's stack as text, one frame a line, innermost first.
QString currentStackTrace(int skipFrames = 1);

} // namespace ombrel
