// How many threads the libraries' parallel loops may take: the process's
// budgets, set once at start, and the one narrower budget a caller asks for.
#pragma once

// Sets the budgets before any worker starts. The pixel loops run in
// parallel about 30 times a second: OpenMP's idle workers sleep rather than
// spin, which libgomp reads only when it is loaded, so the program starts
// itself again from `argv` with that policy set, unless the user chose one
// (null `argv`, as tests pass, keeps the process as it is). OpenCV's calls
// (line art, the corner fit, the follow step) run on their caller's thread
// alone: they are small or already inside a parallel loop, and a second pool
// would spin on the cores that decode and paint.
void SetThreadBudgets(char* argv[]);

// While it lives, the OpenMP regions its thread enters run on that thread
// alone; the thread's budget is put back when it goes. OpenMP's count is the
// calling thread's own, so other threads keep theirs.
class SoleOpenMpThread {
public:
    SoleOpenMpThread();
    ~SoleOpenMpThread();
    SoleOpenMpThread(const SoleOpenMpThread&) = delete;
    SoleOpenMpThread& operator=(const SoleOpenMpThread&) = delete;

private:
    int m_threads;
};
