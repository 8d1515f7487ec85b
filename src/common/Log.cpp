/*
 * Passes diagnostic text, one write at a time, to the sink if there is one, else to standard error
 * if enabled, adding no newline.
 */
#include "common/Log.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

Log::Log() : m_toStderr(std::getenv("MIRASOKU_DEBUG") != nullptr) {}

Log::Log(LogSink sink) : m_sink(std::move(sink)) {}

void Log::Write(std::string_view text) {
    const MutexLock lock(m_mutex);
    if (m_sink) {
        m_sink(text);
    } else if (m_toStderr) {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

void DebugLog(Log* log, std::string_view text) {
    if (log != nullptr) log->Write(text);
}

void DebugLogF(Log* log, const char* format, ...) {
    if (log == nullptr) return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the untruncated length: for 2000 characters n is 2000, but the buffer
    // holds 1023 and a terminator, so the view ends at 1023.
    log->Write(std::string_view(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1)));
}
