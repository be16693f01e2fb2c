#pragma once

/// Sets memory aside for the end of a run that runs out of it.  When an
/// allocation fails, the reserve is given back and std::bad_alloc thrown, so
/// that the exception itself, the failure report and the terminal's return
/// have the memory they need; without it, an exhausted heap ends the program
/// in std::terminate.  False when not even the reserve can be had: the
/// program is out of memory before it starts.
bool KeepMemoryReserve();
