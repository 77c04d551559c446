// The end of a live run: duration, date, the saved series and record, the e-mail report.
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "strategy/live/stages.h"

namespace halvorn::live {
namespace {

// Writes `value` with zeros after its sign up to `width` characters, as printf's "%0*d"
// writes it (without its cost, once per run), at `out`; answers the end.
char* zero_padded(char* out, int value, std::size_t width) {
  char digits[16];
  std::size_t count = 0;
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const std::size_t used = count + (value < 0 ? 1 : 0);
  if (value < 0) *out++ = '-';
  for (std::size_t pad = used; pad < width; ++pad) *out++ = '0';
  while (count != 0) *out++ = digits[--count];
  return out;
}

std::string day_month_year(const platform::Date& date) {
  char text[48];  // "dd/mm/yyyy"; three numbers of at most 11 characters each
  char* end = zero_padded(text, date.day, 2);
  *end++ = '/';
  end = zero_padded(end, date.month, 2);
  *end++ = '/';
  end = zero_padded(end, date.year, 4);
  return std::string(text, end);
}

// The variable's name and the default address, made once: a run reads them at its end.
const std::string& sender_variable() {
  static const std::string name = kSenderAddressVariable;
  return name;
}
const std::string& default_sender() {
  static const std::string address = kDefaultSenderAddress;
  return address;
}

// The sender address: the setting's value, held in `configured`, when it is set and not empty;
// else the default.
const std::string& sender_of(platform::Platform& platform, std::optional<std::string>& configured) {
  configured = platform.env(sender_variable());
  return configured && !configured->empty() ? *configured : default_sender();
}

}  // namespace

std::string sender_address(platform::Platform& platform) {
  std::optional<std::string> configured;
  return sender_of(platform, configured);
}

void report(RunState& state, rotamor::Rotamor& host, platform::Platform& platform) {
  const double end = platform.now();
  const auto seconds = static_cast<long long>(std::trunc(end - state.start));
  std::string total_time = host.format_time(seconds);
  std::string formatted_date = day_month_year(platform.local_date());  // the end's date
  if (!state.result) throw Error("live run: the report was asked for before the run had ended");
  // The record holds the texts the e-mail report passes on too.
  const rotamor::RunRecord record{
      std::move(formatted_date), state.casino, display_name(), state.base_unit,
      state.initial_balance,     state.goal,   state.balance,  outcome_text(*state.result),
      std::move(total_time)};
  std::optional<std::string> configured;  // the sender address setting, when it is set
  host.save_balance(state.spins);
  host.save_balance(state.balances);
  host.save_data(record);
  host.send_email(state.casino, state.table, state.to_addr, record.result, state.currency,
                  state.base_unit, state.initial_balance, state.balance, state.goal,
                  record.total_time, display_name(), sender_of(platform, configured));
  if (state.liveStats) state.live_graph->run();
}

}  // namespace halvorn::live
