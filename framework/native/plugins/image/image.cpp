// Images: the app draws none natively.
// Every granted command of the group answers "<command>: not supported on this platform".
#include "quillbeck/plugins/plugins.hpp"
#include "support/support.hpp"

namespace qb::plugins {

std::unique_ptr<fw::Plugin> image() {
  return std::make_unique<detail::UnsupportedPlugin>(
      "image", std::initializer_list<const char*>{"from_bytes", "from_path", "new", "rgba", "size"});
}

}  // namespace qb::plugins
