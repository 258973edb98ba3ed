// The leak checker's exceptions for the test binary.  JACK's client
// library keeps its metadata in a Berkeley DB, whose own allocations the
// checker now and then finds unreferenced at exit (indirect leaks inside
// libdb alone, after a JACK test has passed): they are no memory of ours.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libdb-5.3.so\n"; }
#endif
