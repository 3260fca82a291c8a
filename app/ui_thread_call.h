#pragma once
// Runs a function on the user-interface thread and waits for it, from any
// thread: the secondary windows use it so that a worker thread reads a window
// reference of MainWindow and writes to that window in one step on the
// thread that alone creates and destroys windows.

// Creates the hidden message window that carries the calls. Call it on the
// user-interface thread before the first window that is fed from a worker is
// opened; further calls do nothing.
void prepareUiThreadCalls();

// Runs function(context) on the user-interface thread: directly when called
// there, otherwise through one synchronous message (the caller waits while
// the user-interface thread runs it). Returns false, without running it,
// when prepareUiThreadCalls has not run yet.
bool callOnUiThread(void (*function)(void* context), void* context);
