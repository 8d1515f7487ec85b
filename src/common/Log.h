// The program's diagnostic log: quiet unless MIRASOKU_DEBUG is set in the
// environment, then written to standard error. Tests may capture it.
#pragma once

#include <functional>
#include <string_view>

void DebugLog(std::string_view text);
// printf-style convenience for the few formatted diagnostics.
void DebugLogF(const char* format, ...) __attribute__((format(printf, 1, 2)));

using LogSink = std::function<void(std::string_view)>;
// Replaces where log lines go (an empty sink restores the default); returns the old sink.
LogSink SetLogSink(LogSink sink);
