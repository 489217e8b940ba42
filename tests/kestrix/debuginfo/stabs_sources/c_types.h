/* A header with code, so that the stabs switch source files. */
static inline int twice(int v) { return v * 2; }
