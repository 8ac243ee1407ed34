// Leak checking of this test program: the system's D-Bus library, which SDL's video start-up
// opens, keeps allocations that it never frees. They are not ours to fix.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
