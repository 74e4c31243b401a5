#include "door/caller.hpp"

CallerRecord Caller;
