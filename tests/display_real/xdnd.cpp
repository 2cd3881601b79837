// The XDND drop source of the destination tests, for the view under Xvfb.
#include "destinations/xdnd_source.cpp"
