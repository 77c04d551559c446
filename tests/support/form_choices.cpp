// Reads a saved form with the strategy module's own reader and prints the two choices it
// finds, as a JSON array [rule, progression] with null for an absent choice.
#include <exception>
#include <iostream>

#include "strategy/halvorn.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FORM_DATA_FILE\n";
    return 2;
  }
  try {
    const auto [rule, progression] = process_data(read_data_from_file(argv[1]));
    nlohmann::json pair = nlohmann::json::array();
    pair.push_back(rule ? nlohmann::json(*rule) : nlohmann::json(nullptr));
    pair.push_back(progression ? nlohmann::json(*progression) : nlohmann::json(nullptr));
    std::cout << pair.dump() << '\n';
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
