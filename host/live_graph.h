// The host's live statistics window as the strategy sees it.
//
// A window shows the balance of a live run over its spins. `update_graph` and `keep_alive`
// are called inside the round loop and must return promptly; `run` is called last and may
// block for as long as the host's window needs. Failures are thrown.
//
// The host library `Live_Graph` provides the window through `live_graph::make_live_graph`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"

namespace live_graph {

class LiveGraph {
 public:
  virtual ~LiveGraph() = default;

  // Redraws the chart: `xs` against `balances`, with `stake` shown (0: none).
  virtual void update_graph(const std::string& name, const std::vector<double>& xs,
                            const std::vector<double>& balances, double stake) = 0;
  virtual void keep_alive() = 0;
  virtual void run() = 0;
};

// Makes a statistics window. Provided by the host library `Live_Graph`.
HOST_API std::unique_ptr<LiveGraph> make_live_graph(const std::string& title,
                                                    const std::string& name,
                                                    const std::string& icon,
                                                    double initial_balance);

}  // namespace live_graph
