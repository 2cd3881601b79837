// The preview tests run the same started program as the media tests.
#include "media/media_fixture.cpp"
