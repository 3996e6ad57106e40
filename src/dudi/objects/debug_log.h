// The pipeline's debug log: every message goes to the debugger output, and to a file in the log folder when the log
// is enabled and the folder set. Failures of the log are silent.
#pragma once

#include <cstdint>

namespace DUDI {

// Formats one message of at most 511 characters.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Opens the numbered log file of this process in the built-in log folder once; switches the log off when no file
// can be made.
void OpenLogFile();
// As OpenLogFile, in `folder`: "<folder>\<executable>.<nn>.txt" with the first number from 00 to 999 that is free.
void OpenLogFileIn(const char* folder);
// Closes the log file, so that a later OpenLogFileIn opens another; the process's own file stays open to its end.
void CloseLogFile();
// Marks a place where a failure or a limit is met; does nothing.
void DebugTraceStub();
// Records in the user's registry which kind of device was destroyed: 0 a plain device, 1 a switching device.
void WriteCloakingIndicator(const uint32_t* value);

} // namespace DUDI
