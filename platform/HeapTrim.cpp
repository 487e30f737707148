#include "HeapTrim.h"

#include <malloc.h>

namespace platform {

void TrimHeap() { malloc_trim(0); }

}  // namespace platform
