#include "common/ThreadBudget.h"

#include <omp.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <opencv2/core/utility.hpp>

namespace {
// The program's own file, not the /proc link: the process takes its name
// from the file it runs.
void UsePassiveOpenMpWorkers(char* argv[]) {
    if (argv == nullptr || std::getenv("OMP_WAIT_POLICY") != nullptr) return;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    setenv("OMP_WAIT_POLICY", "passive", 1);
    execv(self, argv);  // returns only on failure: run on with the default
}
}  // namespace

void SetThreadBudgets(char* argv[]) {
    UsePassiveOpenMpWorkers(argv);
    cv::setNumThreads(1);
}

SoleOpenMpThread::SoleOpenMpThread() : m_threads(omp_get_max_threads()) { omp_set_num_threads(1); }

SoleOpenMpThread::~SoleOpenMpThread() { omp_set_num_threads(m_threads); }
