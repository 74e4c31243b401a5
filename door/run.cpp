/*
 * Defines the shared run state, which starts with the defaults in run.hpp.
 */
#include "door/run.hpp"

DoorRun Door;
