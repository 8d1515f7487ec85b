#include "common/Log.h"

#include "common/Dialogs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {
std::mutex g_logMutex;
LogSink g_sink;

bool LoggingEnabled() {
    static const bool enabled = std::getenv("MIRASOKU_DEBUG") != nullptr;
    return enabled;
}
}  // namespace

void DebugLog(std::string_view text) {
    std::lock_guard lock(g_logMutex);
    if (g_sink) {
        g_sink(text);
    } else if (LoggingEnabled()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

void DebugLogF(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    DebugLog(std::string_view(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1)));
}

LogSink SetLogSink(LogSink sink) {
    std::lock_guard lock(g_logMutex);
    LogSink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}

void QuietDialogs::ErrorBox(std::string_view text) { DebugLog(text); }
void QuietDialogs::ErrorBoxWithDetail(std::string_view text, std::string_view detail) {
    DebugLogF("%.*s: %.*s\n", static_cast<int>(text.size()), text.data(), static_cast<int>(detail.size()), detail.data());
}
void QuietDialogs::AppMessageBox(std::string_view text) { DebugLog(text); }
void QuietDialogs::ViewMessageBox(std::string_view text) { DebugLog(text); }
