// rotamor-sim uninstall: takes the strategy back out of a folder's host files with the
// installer module's own block removals.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/rotamor-sim/commands.h"
#include "installer/add_strategy.h"
#include "platform/platform.h"
#include "platform/process_io.h"

namespace rotamor_sim::cmd {

using namespace cli;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBundleDirVariable = "ROTAMOR_BUNDLE_DIR";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

// The start markers are whole lines of the installer's own texts, line end included, so that
// they match exactly the lines that the installer added: in the page, the drop-down entry and
// the first line of each option container; in the script, the call and the first line of the
// toggle function. Each removal then runs from such a line to where its elements or braces
// close.
struct Markers {
  std::vector<std::string> html, js;
};

Markers markers_from(const Library& installer) {
  auto text = [&](const char* name) { return std::string(installer.function<const char*>(name)); };
  auto first_line = [](const std::string& code) {
    for (const std::string& line : lines_of(code)) {
      if (line != "\n") return line;
    }
    throw std::runtime_error("the installer module's text is empty");
  };
  Markers markers;
  markers.html.push_back(first_line(text("code1")));
  for (const std::string& line : lines_of(text("code2"))) {
    if (line.find("<div") != std::string::npos) markers.html.push_back(line);
  }
  markers.js = {first_line(text("code3")), first_line(text("code4"))};
  return markers;
}

// The file's text with every line end as LF, as the removals hold it.
std::string lf_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      out += '\n';  // a lone CR ends a line too
    }
  }
  return out;
}

bool holds_any(const fs::path& file, const std::vector<std::string>& markers) {
  const std::string text = lf_text(read_file(file));
  for (const std::string& marker : markers) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

fs::path fresh_scratch_folder() {
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir =
        fs::temp_directory_path() / ("rotamor-sim-uninstall-" + std::to_string(seed()));
    if (fs::create_directory(dir)) return dir;
  }
  throw std::runtime_error("cannot make a scratch folder in " + fs::temp_directory_path().string());
}

// Loading the installer module runs the installer. Pointed at an empty scratch folder, it finds
// no host files there and edits nothing; its messages about the missing files go to a log in
// that folder, shown only when the load fails.
const Library& load_installer_for_its_operations() {
  const fs::path scratch = fresh_scratch_folder();
  const fs::path log = scratch / "installer-output.txt";
  halvorn::platform::set_environment_variable(kBundleDirVariable,
                                              halvorn::platform::path_to_utf8(scratch));
  auto fail = [&](const std::string& what) {
    const std::string printed = read_file(log);
    fs::remove_all(scratch);
    return std::runtime_error(what + "\n" + printed);
  };
  std::unique_ptr<Library> installer;
  try {
    const halvorn::platform::StandardOutputToFile quiet(log);
    installer = std::make_unique<Library>(library_file(INSTALLER_MODULE_FILE), "installer module");
  } catch (const std::exception& e) {
    throw fail(e.what());
  }
  for (const auto& entry : fs::directory_iterator(scratch)) {
    if (entry.path() != log) throw fail("the installer module made " + entry.path().string());
  }
  fs::remove_all(scratch);
  // The module stays loaded until the process ends, as the host keeps its modules.
  static const std::unique_ptr<Library> kept = std::move(installer);
  return *kept;
}

}  // namespace

int uninstall(const Args& args) {
  expect_positional(args, 1, "DIR");
  const fs::path dir = fs::absolute(args.positional[0]);
  if (!fs::is_directory(dir)) throw UsageError(dir.string() + " is not a folder");
  const fs::path html = dir / "index.html";
  const fs::path js = dir / "scripts.js";
  for (const fs::path& file : {html, js}) {
    if (!fs::is_regular_file(file)) throw std::runtime_error(file.string() + " not found");
  }

  const Library& installer = load_installer_for_its_operations();
  const Markers markers = markers_from(installer);
  const auto remove_html = installer.function<halvorn::installer::delete_blocks_from_html_file_fn>(
      "delete_blocks_from_html_file");
  const auto remove_js = installer.function<halvorn::installer::delete_blocks_from_js_file_fn>(
      "delete_blocks_from_js_file");

  std::printf("taking the strategy out of the host files in %s\n", dir.string().c_str());
  bool removed = false;
  // A file without any of the strategy's lines is not rewritten, so it keeps every byte.
  const auto take_out = [&removed](const fs::path& file, const std::vector<std::string>& lines,
                                   auto remove) {
    if (!holds_any(file, lines)) {
      std::printf("%s: no strategy found, unchanged\n", file.string().c_str());
      return;
    }
    remove(file, lines);
    removed = true;
    std::printf("%s: strategy removed\n", file.string().c_str());
  };
  take_out(html, markers.html, remove_html);
  take_out(js, markers.js, remove_js);
  if (!removed) std::printf("the strategy is not installed there; nothing changed\n");
  return 0;
}

}  // namespace rotamor_sim::cmd
