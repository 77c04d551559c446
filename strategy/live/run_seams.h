// What a live run is given beside the host and the platform: the maker of its statistics
// window and the reader of its saved form. `Halvorn_Strategy` passes the host's window maker and
// read_data_from_file; tests pass a recording window maker and a reader of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "host/live_graph.h"

namespace halvorn::live {

// Makes the statistics window from (title, name, icon, starting balance).
using GraphFactory = std::function<std::unique_ptr<live_graph::LiveGraph>(
    const std::string& title, const std::string& name, const std::string& icon,
    double initial_balance)>;

// Reads the saved form: no value for an empty file, else the document (read_data_from_file).
using FormReader =
    std::function<std::optional<nlohmann::json>(const std::filesystem::path& file_path)>;

}  // namespace halvorn::live
