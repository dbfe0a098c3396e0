// A library that breaks every rule the ELF check enforces, so that the check
// itself is seen to catch them: writable global data, a C++ runtime
// dependency, an export beyond the interface and missing entry points.
#include <new>

int callCount;

extern "C" __attribute__((visibility("default"))) int* VwGetRtns() { return new int(++callCount); }
extern "C" __attribute__((visibility("default"))) void NotAnEntryPoint() {}
