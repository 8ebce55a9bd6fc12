// The trading day as the bar files see it: which dates are calendar dates, and the
// newest trading day a stored bar may carry now.
#pragma once

// True for a YYYYMMDD of a real day, years 1900 to 9999 (eight digits, so that series
// keys keep one length).
bool is_calendar_date(int yyyymmdd);

// The newest trading day a bar may carry now (YYYYMMDD): the larger of the newest day
// noted from live quotes and the day of the local clock (local_now()), which is the next
// weekday from 20:00 on and over the weekend, when the night session trades for the next
// trading day. Any thread.
int latest_trading_day();

// Notes the TradingDay of a live quote; not a calendar date: ignored. Any thread.
void note_quote_trading_day(int yyyymmdd);
