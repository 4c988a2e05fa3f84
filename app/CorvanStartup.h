// The start-up block of the program: initialise the application, create the main window, the
// data module and the start-up folder dialog in that order, and run the message loop.
//
// Thread: the process's main thread, once.
#pragma once

// Runs the program and returns its exit code: 0 once the main window has closed; 1 after the
// fatal-error box when start-up failed (a malformed seal-key setting, a component that cannot
// be created). Nothing is written at exit.
int RunCorvan();
