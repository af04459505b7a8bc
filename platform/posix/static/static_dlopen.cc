// Linked into the fully static tamiro only, with -Wl,--wrap=dlopen.
//
// SQLite's Unix layer refers to dlopen for loading extensions, which the
// emulator never does. In a static program glibc's dlopen would need the
// shared libraries of the very glibc it was linked against at run time, and
// the linker warns about it; this stand-in keeps the reference and refuses
// every call, so no shared object is ever loaded.
#include <cstddef>

extern "C" void* __wrap_dlopen(const char* /*file*/, int /*mode*/) { return nullptr; }
