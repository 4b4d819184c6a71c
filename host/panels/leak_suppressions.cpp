// Leak checking under the sanitizer builds: fontconfig and pango keep their font caches for the
// life of the process and never free them, which LeakSanitizer would report at every exit of a
// program that drew a panel. Only allocations made inside those libraries are passed over.
extern "C" __attribute__((used, visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libharfbuzz.so\n";
}
