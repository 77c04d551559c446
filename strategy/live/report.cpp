// The end of a live run: duration, date, the saved series and record, the e-mail report.
#include <cmath>
#include <cstdio>

#include "strategy/live/stages.h"

namespace halvorn::live {
namespace {

std::string day_month_year(const platform::Date& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.day, date.month, date.year);
  return text;
}

}  // namespace

std::string sender_address(platform::Platform& platform) {
  const auto configured = platform.env(kSenderAddressVariable);
  return configured && !configured->empty() ? *configured : kDefaultSenderAddress;
}

void report(RunState& state, rotamor::Rotamor& host, platform::Platform& platform) {
  const double end = platform.now();
  const auto seconds = static_cast<long long>(std::trunc(end - state.start));
  const std::string total_time = host.format_time(seconds);
  const std::string formatted_date = day_month_year(platform.local_date());  // the end's date
  if (!state.result) throw Error("live run: the report was asked for before the run had ended");
  const std::string outcome = outcome_text(*state.result);
  host.save_balance(state.spins);
  host.save_balance(state.balances);
  host.save_data({formatted_date, state.casino, kDisplayName, state.base_unit,
                  state.initial_balance, state.goal, state.balance, outcome, total_time});
  host.send_email(state.casino, state.table, state.to_addr, outcome, state.currency,
                  state.base_unit, state.initial_balance, state.balance, state.goal, total_time,
                  kDisplayName, sender_address(platform));
  if (state.liveStats) state.live_graph->run();
}

}  // namespace halvorn::live
