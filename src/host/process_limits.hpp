// The process's share of the machine: descriptors and memory.
#pragma once

namespace grade {

// Raises the soft limit of open descriptors to the hard limit: every WebSocket connection holds one, and
// the usual soft limit (1,024) is below what a large audience opens. Returns the limit now in force (0 when
// it cannot be read).
unsigned long RaiseDescriptorLimit();

// Keeps a few MiB of freed heap in the process instead of handing every freed page back at once. Without
// it the score writer's thread gives pages back and faults them in again for every score (SQLite frees
// each score's savepoint state at the top of the thread's heap), and every handback interrupts the
// other cores to flush their address translations. ReturnFreeMemory still hands everything back.
void KeepFreedHeap();

// Gives the heap's free pages back to the system after a large piece of work (an import, say), so that
// the process's resident size returns to what it holds.
void ReturnFreeMemory();

}  // namespace grade
