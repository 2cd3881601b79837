// The save-with-threads test starts the program as the playback tests do.
#include "playback/playback_fixture.cpp"
