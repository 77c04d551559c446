// The stand-in statistics window `Live_Graph`: every redraw rewrites an SVG chart in the
// stand-in's data folder, so the run can be watched by reloading the file in a browser.
#include "host/live_graph.h"
#include "host/sim/chart.h"
#include "host/sim/sim_host.h"

namespace live_graph {
namespace {

class ChartWindow final : public LiveGraph {
 public:
  ChartWindow(const std::string& title, double initial_balance) {
    const rotamor_sim::ChartSettings settings = rotamor_sim::chart_settings();
    file_ = settings.file;
    chart_.title = title;
    chart_.starting_balance = initial_balance;
    if (settings.goal) chart_.goal_line = initial_balance + *settings.goal;
    if (settings.max_loss) chart_.loss_line = initial_balance - *settings.max_loss;
    chart_.table_limit = settings.table_limit;
  }

  void update_graph(const std::string& name, const std::vector<double>& xs,
                    const std::vector<double>& balances, double stake) override {
    rotamor_sim::trace_call("live_graph.update_graph", {name, xs, balances, stake});
    if (!balances.empty()) rotamor_sim::note_tracked_balance(balances.back());
    chart_.title = name;
    chart_.xs = xs;
    chart_.balances = balances;
    chart_.stake = stake;
    draw();
  }
  void keep_alive() override {
    rotamor_sim::trace_call("live_graph.keep_alive", nlohmann::json::array());
  }
  void run() override {
    rotamor_sim::trace_call("live_graph.run", nlohmann::json::array());
    chart_.final = true;
    // The run hands its record to the bot before it calls `run`: the outcome is known.
    if (const auto record = rotamor_sim_summary().record) chart_.outcome = record->result;
    draw();
  }

 private:
  void draw() {
    rotamor_sim::write_chart(file_, chart_);
    rotamor_sim::note_chart(file_);
  }

  std::filesystem::path file_;
  rotamor_sim::ChartData chart_;
};

}  // namespace

std::unique_ptr<LiveGraph> make_live_graph(const std::string& title, const std::string& name,
                                           const std::string& icon, double initial_balance) {
  rotamor_sim::trace_call("LiveGraph", {title, name, icon, initial_balance});
  return std::make_unique<ChartWindow>(name, initial_balance);
}

}  // namespace live_graph
