// What --alert says on standard error when the month is projected over the cap or has reached it: one
// short paragraph, so that the mail cron sends of it answers the question by itself.
#pragma once
#include <string>

#include "stats/month_cap.h"
#include "stats/stats_table.h"

// The paragraph for --alert's status; empty for status 0.
std::string alert_text(const StatsTable& table, const MonthCap& cap, int status);
