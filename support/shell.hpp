// What the door asks of DOS itself: its version, and the command interpreter for the sysop.
#pragma once

#include <cstdint>

void DosVersion(int16_t& major, int16_t& minor);

// The DOS command interpreter: runs $SHELL (else /bin/sh) interactively on the terminal given
// and waits until the sysop leaves it. Only that terminal reaches the shell.
void RunCommandInterpreter(int inFd, int outFd);
