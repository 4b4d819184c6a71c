// ThreadSanitizer builds: pango matches fonts and sets up fontconfig on worker threads of its own
// and hands the results over through glib's queues; a mutex of theirs taken on one of those
// threads is let go at exit. Those libraries are not instrumented, so the sanitizer cannot see
// the hand-over and reports races and mutex misuse inside them. Only reports within the
// font libraries are passed over; the host's own code is checked as ever. Compiled into every
// program that links the host under VELTOR_TSAN (the sanitizer looks the function up by name).
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libpango-1.0.so\n"
           "race:libpangocairo-1.0.so\n"
           "race:libglib-2.0.so\n"
           "race:libharfbuzz.so\n"
           "mutex:libpangoft2-1.0.so\n"
           "mutex:libfontconfig.so\n"
           "called_from_lib:libfontconfig.so\n";
}
