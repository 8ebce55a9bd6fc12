// The periodic save of the bar series and the tick files, so that a crash of the process
// (plug-in code runs inside it) loses at most the last interval of bars and tick lines.
//
// One thread per process: every kSeriesSaveIntervalMs (scaled_ms) it saves the series of
// Get_mdcenter() that gained bars (MDCenter::SaveNewBars, files written off the series
// lock) and flushes the tick files of Get_mdtick(). The thread object is never destroyed.
#pragma once

// How often the series with new bars are saved and the tick lines flushed.
constexpr int kSeriesSaveIntervalMs = 3000;

// Starts the thread unless it runs. Any thread.
void start_series_saver();
// Asks the thread to end and waits for the round it may be in. Any thread but the
// saver's own; nothing when it does not run.
void stop_series_saver();
// One round as the thread runs it: the series with new bars and the tick files. Returns
// how many series were saved.
int save_series_round();
