#pragma once

// The process: its id, the id of the calling thread, and the signals that would end it in the
// middle of a write.

namespace platform::os {

// The operating system's id of this process.
int ProcessId() noexcept;
// The operating system's id of the calling thread (equal to ProcessId() on the first thread).
int ThreadId() noexcept;

// A reader that goes away (SIGPIPE) and a write past the process's file-size limit (SIGXFSZ,
// "ulimit -f") would kill the process in the middle of its output. Both are ignored, so that the
// write fails instead, with EPIPE or EFBIG, and the program handles it as any failed write.
void IgnoreWriteSignals() noexcept;

}  // namespace platform::os
