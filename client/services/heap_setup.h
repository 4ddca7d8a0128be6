#pragma once
// How the process's heap is set up, once, as the client starts.

namespace client {

// Called first thing in the client's entry point; the benchmarks call it too, so that they
// measure the heap the program runs on.
void setUpHeap();

}  // namespace client
