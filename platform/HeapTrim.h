// Giving freed heap memory back to the system, as a long-running program does after a burst.
#pragma once

namespace platform {

// Any thread. Returns the free memory of every heap arena to the system where it can (whole
// free pages); what is in use is untouched. Costs a walk of the heap: call it after a burst ends,
// not per allocation.
void TrimHeap();

}  // namespace platform
