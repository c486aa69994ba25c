#pragma once

// Deep enough to run off any thread stack; the check on depth keeps the compiler from making it a loop.
inline int Recurse(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return Recurse(depth + 1) + frame[0];
}
