// Resource ids handed to the page (stores, pending updates): one table per process, main thread
// only. `resources.close` drops an id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace qb::plugins::detail {

struct Resource {
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  static ResourceTable& instance();
  std::int64_t add(std::shared_ptr<Resource> r) {
    std::int64_t id = next_++;
    items_[id] = std::move(r);
    return id;
  }
  template <typename T>
  std::shared_ptr<T> get(std::int64_t id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }
  bool close(std::int64_t id) { return items_.erase(id) > 0; }

 private:
  std::int64_t next_ = 1;
  std::map<std::int64_t, std::shared_ptr<Resource>> items_;
};

}  // namespace qb::plugins::detail
