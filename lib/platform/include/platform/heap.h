// Settings of the C heap for the process as a whole.
#pragma once

namespace platform {

// Asks the heap to keep freed memory for the allocations that follow, up to
// some tens of MiB, instead of handing it back to the system at once; blocks
// of a few MiB and more still get mappings of their own. It pays where work
// frees and sets aside blocks of the same sizes over and over (a decoder
// going through the tiles of a grid), each of which would otherwise fault
// its pages in anew. Where the heap has no such setting it does nothing.
void keepFreedHeapMemory();

}  // namespace platform
