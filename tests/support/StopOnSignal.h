// What a benchmark or tool leaves on the machine when it is stopped early: SIGINT, SIGTERM or
// SIGHUP end the children it registered (last registered first: SIGTERM, then SIGKILL after a
// grace time) and remove the folders it registered, then the process exits 128 + the signal. The
// handler only writes to a pipe; a thread of its own does the work, and a thread that exits the
// process meanwhile waits for it. Children inherit the default handlers on exec.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace testing_support {

// Main thread, once, before any child or folder is registered. program names the lines it
// writes on standard error.
void StopOnSignal(const char* program);

// Any thread. Starts a child with start (its pid, or -1) and registers it, both before any stop
// can begin, so that no child is started unseen; the child is ended on a stop until it is
// forgotten (once the caller has reaped it). Returns what start returned.
pid_t StopChildOnSignal(const std::function<pid_t()>& start);
void ForgetChild(pid_t pid);
// Any thread. A folder to remove (with everything in it) on a stop, until it is forgotten.
void RemoveFolderOnSignal(const std::string& folder);
void ForgetFolder(const std::string& folder);

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp.
std::string TemporaryFolder();

}  // namespace testing_support
