#pragma once
// What the build fixed: the program's version (the project version of the top
// CMakeLists.txt) and the source revision it was built from (git, read at
// every build; "unknown" for a build outside a git checkout).
extern const char BUILD_VERSION[];  // dotted numbers, e.g. "1.0.0"
extern const char BUILD_COMMIT[];   // seven lower-case hexadecimal digits, or "unknown"
