// Assimp's .x parser leaks its half-built mesh when it gives up on a broken file; that is the
// library's, not ours, and the broken-file test must still run under the leak checker.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libassimp.so\n";
}
