#pragma once

#include "fixtures/scratchdir.h"

namespace quaven::test {

// A fresh directory of its own under the system's temporary directory, removed with
// everything in it when the object goes.
using fixtures::ScratchDir;

} // namespace quaven::test
