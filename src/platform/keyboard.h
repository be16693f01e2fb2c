#pragma once

/// Discards the keys typed ahead on the standard input, then waits for one
/// key, not echoed; the input mode is given back afterwards.
void WaitForKey();

/// Gives back the input mode that WaitForKey changed, if it is changed now.
/// Safe to call from a signal handler.
void RestoreKeyboard();

/// Around a stop by the job control (Ctrl+Z): gives the input mode back for
/// as long as the program is stopped, and takes the key wait's mode again
/// when it is continued in the foreground.  Safe to call from a signal
/// handler.
void SuspendKeyboard();
void ResumeKeyboard();
