// Proper casing of callers' names for the top-ten list.
#pragma once

#include <string>

// JOHN O'BRIEN -> John O'Brien; a suffix II, III or IV after the second blank stays capitals.
void ProperCaseName(std::string& name);
