#pragma once

enum LogLevel {
    LOG_DEBUG = 10,
    LOG_NOTE = 20,
    LOG_MSG = 30,
    LOG_WARMING = 40,
    LOG_ERROR = 50,
};

// Starts the process-wide log once. A null or empty directory means ./Log, a null or empty
// prefix none ("Orvindo" gives Log/Orvindo-<date>.log).
bool LogInit(int minLevel, int sizeMb, const char* dir, const char* prefix);

// printf-style, from any thread. A line written before LogInit is kept (the first thousand) and written
// when the log starts, in the order written: what start-up decides before the log exists is found in it.
void LogWrite(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Blocks until every queued line has reached the file (or the wait gives up after timeoutMs).
// Called on normal exit and before any deliberate immediate exit, so the last lines are kept.
// Returns true when nothing is left queued.
bool LogFlush(int timeoutMs = 3000);

// Name written into the line for a level, or null when the level writes nothing.
const char* LogLevelName(int level);
