#pragma once

/// Makes the process fit to run before anything else is done: standard
/// input, output and error that were closed at start are opened on the null
/// device, so that no file the run opens takes their place and receives the
/// screen's texts; and a standard output whose reader has gone makes its
/// writes fail instead of ending the run part way.  False when a closed
/// standard stream could not be filled: the run must then open no file.
bool PrepareProcess();
