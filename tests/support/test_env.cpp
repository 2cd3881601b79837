// Linked into every test program: the environment the tests expect, unless
// the caller has set it already.
#include <cstdlib>

namespace {
struct TestEnvironment {
    TestEnvironment() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("ZK_SOURCE_DIR", ZK_SOURCE_DIR_DEFAULT, 0);
        setenv("ZK_BINARY_DIR", ZK_BINARY_DIR_DEFAULT, 0);
        setenv("ZK_SAMPLES", ZK_SAMPLES_DEFAULT, 0);
    }
} gTestEnvironment;
}
