// Stand-in for the host's statistics window `Live_Graph`: for now a window that draws nothing.
#include "host/live_graph.h"

namespace live_graph {
namespace {

class StandInGraph final : public LiveGraph {
 public:
  void update_graph(const std::string&, const std::vector<double>&, const std::vector<double>&,
                    double) override {}
  void keep_alive() override {}
  void run() override {}
};

}  // namespace

std::unique_ptr<LiveGraph> make_live_graph(const std::string&, const std::string&,
                                           const std::string&, double) {
  return std::make_unique<StandInGraph>();
}

}  // namespace live_graph
