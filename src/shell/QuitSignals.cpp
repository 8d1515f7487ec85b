#include "shell/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe from the handler to the window's thread. Process-wide, as a
// signal handler has nothing else to reach it by; made once, never closed.
int g_pipe[2] = {-1, -1};
struct sigaction g_former[3];
bool g_installed[3] = {};

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!write(g_pipe[1], &number, 1);  // a full pipe already holds a signal
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals() {
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("mirasoku: signal pipe");
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        Read();
        // Every event loop ends, a modal one's first; main() does the rest.
        if (m_received != 0) QCoreApplication::exit(128 + m_received);
    });
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // a file being written goes on being written
        if (sigaction(kSignals[i], nullptr, &g_former[i]) != 0 || g_former[i].sa_handler == SIG_IGN) continue;
        g_installed[i] = sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

QuitSignals::~QuitSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (g_installed[i]) sigaction(kSignals[i], &g_former[i], nullptr);
        g_installed[i] = false;
    }
}

int QuitSignals::Received() {
    Read();
    return m_received;
}

void QuitSignals::Read() {
    if (g_pipe[0] < 0) return;
    unsigned char number = 0;
    while (read(g_pipe[0], &number, 1) == 1) {
        if (m_received == 0) m_received = number;
    }
}

void EndBySignal(int signal) {
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);  // a signal whose default is not to end the process
}
