// The program's diagnostic log. The application object owns one, quiet
// unless MIRASOKU_DEBUG is set in the environment, then written to standard
// error; tests own logs that capture the lines. Whoever logs is handed a
// pointer to the log (the stage carries it); a null pointer logs nothing.
#pragma once

#include <functional>
#include <string_view>

#include "common/ThreadAnnotations.h"

using LogSink = std::function<void(std::string_view)>;

class Log {
public:
    // Standard error when MIRASOKU_DEBUG is set, else nothing.
    Log();
    // Every line to `sink` (lines may come from any thread, one at a time).
    explicit Log(LogSink sink);
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void Write(std::string_view text) EXCLUDES(m_mutex);

private:
    Mutex m_mutex;
    LogSink m_sink GUARDED_BY(m_mutex);  // called with the mutex held: one line at a time
    bool m_toStderr = false;
};

// Writes to `log` unless it is null.
void DebugLog(Log* log, std::string_view text);
// printf-style convenience for the few formatted diagnostics.
void DebugLogF(Log* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
