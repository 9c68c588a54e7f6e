// The real work behind the AppPhase machine: initialise_steps.cpp (StartLoader, Loading,
// Initialise) and running_steps.cpp (the Running pass). Main thread only.
#pragma once

#include "app/app_phase.h"

// The table the main loop steps the phases with.
const PhaseSteps *phase_steps();

// The Running steps of one pass, in their fixed order.
void running_step();
