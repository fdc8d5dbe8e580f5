#include "lib/run.hpp"

#if defined(__SANITIZE_ADDRESS__)
// GTK and its libraries keep process-lifetime allocations that LeakSanitizer would report at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) { return qb::run(argc, argv); }
