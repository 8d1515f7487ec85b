// SIGTERM, SIGINT and SIGHUP end the program as its Exit command would. The
// handler only writes the signal's number into a pipe; the window's thread
// reads it and ends the event loops, a modal dialog's as well, so that main()
// goes on to ExitInstance: a snapshot being written is finished, the settings
// are written and every worker is joined. The process then ends by the same
// signal, so that whoever started it sees which one ended it.
#pragma once

#include <memory>

class QSocketNotifier;

class QuitSignals {
public:
    // Inside a running QCoreApplication, on its thread. A signal ignored at
    // start (nohup) stays ignored.
    QuitSignals();
    // Gives the signals back their former handling.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The first signal received, 0 for none; also one still in the pipe.
    int Received();

private:
    void Read();

    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_received = 0;
};

// Ends the process by `signal` with its default action, after flushing the
// standard streams.
[[noreturn]] void EndBySignal(int signal);
