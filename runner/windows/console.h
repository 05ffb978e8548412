#pragma once

// Joins the console of the parent process; without one, opens a new console only under a debugger.
void prepareConsole();

// Allocates a console and points standard output and error, and the engine's output, at it.
void openDebugConsole();
