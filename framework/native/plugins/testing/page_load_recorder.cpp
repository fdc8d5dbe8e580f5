/*
 * Appends a line with the process id and window name to a file on each page load. The stream is a
 * temporary, so every line is flushed and the file closed before page_loaded returns.
 */
#include <unistd.h>

#include <fstream>

#include "quillbeck/plugins/testing.hpp"

namespace qb::plugins::testing {
namespace {

class PageLoadRecorder final : public fw::Plugin {
 public:
  explicit PageLoadRecorder(std::string file) : file_(std::move(file)) {}
  std::string name() const override { return "test-page-loads"; }
  Status build(fw::PluginContext&) override { return {}; }
  void page_loaded(fw::App&, std::string_view window) override {
    std::ofstream(file_, std::ios::app) << ::getpid() << ' ' << window << '\n';
  }

 private:
  std::string file_;
};

}  // namespace

std::unique_ptr<fw::Plugin> page_load_recorder(std::string file) {
  return std::make_unique<PageLoadRecorder>(std::move(file));
}

}  // namespace qb::plugins::testing
