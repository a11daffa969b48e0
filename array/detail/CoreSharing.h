// How the threads of the array layer share the machine's cores.
//
// Every operation of the layer runs on torch's OpenMP pool: torch's own
// operations and the layer's kernels (through parallelRows and
// at::parallel_for). The BLAS library torch calls for matrix products would
// otherwise start a pool of its own with a thread per core, and its threads
// spin while waiting; called from inside the OpenMP pool, the two pools then
// fight for the same cores and a decode step spends more time in the kernel
// than in arithmetic. So the BLAS library runs single-threaded, inside
// whichever OpenMP thread calls it, and OpenMP is the one pool.
//
// shareCores() applies that rule once per process. Array.cpp calls it while
// the program starts, so every program, test and benchmark that uses arrays
// gets it without a call of its own. It is thread-safe and idempotent.
#pragma once

namespace nd::detail {

void shareCores() noexcept;

}  // namespace nd::detail
