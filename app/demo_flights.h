// Test hook for pictures and GUI tests without a server: PARVELA_DEMO_FLIGHTS=1 in the
// environment puts two user markers on the globe and keeps a notice flight between them in the
// air. Main thread only, once the earth and the route exist.
#pragma once

// Does nothing unless PARVELA_DEMO_FLIGHTS is "1".
void demo_flights_start();
