// ThreadSanitizer cannot see the synchronisation inside libgomp, which
// FluidSynth uses for its rendering threads; its reports from there are
// about memory that libgomp itself hands between its threads.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "race:libgomp.so.1\n"; }
#endif
