#pragma once

// The framework's entry point: starts Qt, runs the application object's
// start-up step and returns the process's exit status.

// The program takes no command line: only argv[0], the program's name, is
// passed on to Qt; every other argument is ignored.
int RunApplication(int argc, char** argv);
