#include "platform/heap.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

// glibc hands freed memory back to the system once the free top of the heap
// passes a threshold, and maps blocks above another; both follow the sizes
// freed so far, so a decoder that frees and sets aside picture buffers for
// every tile gets fresh pages each time. Fixed values stop that. Elsewhere
// (the Windows heap) there is nothing to set.
void keepFreedHeapMemory() {
#if defined(__GLIBC__)
  (void)::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  (void)::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace platform
