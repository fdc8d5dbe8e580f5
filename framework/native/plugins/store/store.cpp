// Key-value store files: JSON objects kept in memory per loaded file and written on `save`.
//
// The page loads a file by name (`store.load {path, defaults?}` -> resource id; loading a loaded
// name gives its id again) and addresses it by that id. Values are changed in memory on the main
// thread, in call order; `save` takes a copy there and writes it on the blocking pool, later copies
// never overwritten by earlier ones. Files are 0600 in a 0700 folder (they hold the signed-in
// session).
#include <map>
#include <mutex>
#include <string>

#include "quillbeck/framework/app.hpp"
#include "quillbeck/plugins/plugins.hpp"
#include "quillbeck/plugins/store_file.hpp"
#include "support/resource_table.hpp"

namespace qb::plugins {
namespace {

using fw::ArgType;
using fw::Json;

// Held through shared_ptr by the resource table and by saves and reloads still running, so closing
// the id during a save does not destroy the store before its task ends.
struct StoreFile : detail::Resource {
  std::filesystem::path folder;
  std::string name;  // the file's name in `folder`
  Json data = Json::object();      // main thread only
  Json defaults = Json::object();  // main thread only
  // Raised by one for each save, so the first copy is 1 and a `written` of 0 means that nothing
  // has been saved yet.
  std::uint64_t generation = 0;    // main thread only: copies taken for saving
  // Held for the whole disk write, so saves of this store run one after another on the pool.
  std::mutex write_mutex;
  // Generation of the last copy written without error; it never goes down.
  std::uint64_t written = 0;  // under write_mutex
};

class StorePlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "store"; }

  // Registers the commands in turn and gives back the first failure. The ones with `.run` answer
  // on the spot; load, save and reload take a Responder because their disk work runs on the
  // blocking pool and the answer comes later.
  Status build(fw::PluginContext& context) override {
    Status s = context.command(
        {.name = "load",
         .args = {{"path", ArgType::String}, {"defaults", ArgType::Object, true}, {"options", ArgType::Object, true}},
         .run_with_responder = [this](fw::Call& call, fw::Responder r) { load(call, std::move(r)); }});
    if (!s) return s;
    s = context.command(
        {.name = "get_store", .args = {{"path", ArgType::String}}, .run = [this](fw::Call& call) -> Result<Json> {
           auto it = by_name_.find(call.args.string("path"));
           // A name stays in by_name_ after its id is closed, so the table must confirm that the
           // store is still there. This command never reads a file.
           if (it == by_name_.end() || !detail::ResourceTable::instance().get<StoreFile>(it->second))
             return Json(nullptr);
           return Json(it->second);
         }});
    if (!s) return s;
    s = on_store(context, "set", {{"key", ArgType::String}, {"value", ArgType::Any, true}},
                 [](StoreFile& f, fw::Call& call) -> Result<Json> {
                   // The file nests the value one level down.
                   if (Status deep = fw::check_json_depth(call.args.json("value"), fw::kMaxJsonDepth - 1); !deep)
                     return fail(call.command, "the value is " + deep.error());
                   // Adds the key or replaces its value whole, in memory only; the file changes at
                   // the next save.
                   f.data[call.args.string("key")] = call.args.json("value");
                   return Json(nullptr);
                 });
    if (!s) return s;
    s = on_store(context, "get", {{"key", ArgType::String}}, [](StoreFile& f, fw::Call& call) -> Result<Json> {
      auto it = f.data.find(call.args.string("key"));
      // The second element tells a missing key from one that holds null: [null, false] against
      // [null, true].
      if (it == f.data.end()) return Json::array({nullptr, false});
      return Json::array({*it, true});
    });
    if (!s) return s;
    s = on_store(context, "has", {{"key", ArgType::String}}, [](StoreFile& f, fw::Call& call) -> Result<Json> {
      return Json(f.data.contains(call.args.string("key")));
    });
    if (!s) return s;
    s = on_store(context, "delete", {{"key", ArgType::String}}, [](StoreFile& f, fw::Call& call) -> Result<Json> {
      return Json(f.data.erase(call.args.string("key")) > 0);
    });
    if (!s) return s;
    s = on_store(context, "clear", {}, [](StoreFile& f, fw::Call&) -> Result<Json> {
      // The defaults are kept, so a reset after a clear brings them back.
      f.data = Json::object();
      return Json(nullptr);
    });
    if (!s) return s;
    s = on_store(context, "reset", {}, [](StoreFile& f, fw::Call&) -> Result<Json> {
      // Takes the defaults given to the load that created this store. Values that came from the
      // file are dropped from memory, while the file stays as it is until a save.
      f.data = f.defaults;
      return Json(nullptr);
    });
    if (!s) return s;
    s = on_store(context, "keys", {}, [](StoreFile& f, fw::Call&) -> Result<Json> {
      Json out = Json::array();
      // keys, values and entries walk the object the same way, so their positions match as long as
      // nothing is changed between the calls.
      for (auto& [k, v] : f.data.items()) out.push_back(k);
      return out;
    });
    if (!s) return s;
    s = on_store(context, "values", {}, [](StoreFile& f, fw::Call&) -> Result<Json> {
      Json out = Json::array();
      for (auto& [k, v] : f.data.items()) out.push_back(v);
      return out;
    });
    if (!s) return s;
    s = on_store(context, "entries", {}, [](StoreFile& f, fw::Call&) -> Result<Json> {
      Json out = Json::array();
      for (auto& [k, v] : f.data.items()) out.push_back(Json::array({k, v}));
      return out;
    });
    if (!s) return s;
    s = on_store(context, "length", {}, [](StoreFile& f, fw::Call&) -> Result<Json> { return Json(f.data.size()); });
    if (!s) return s;
    s = context.command({.name = "save",
                         .args = {{"rid", ArgType::Integer}},
                         .run_with_responder = [](fw::Call& call, fw::Responder r) { save(call, std::move(r)); }});
    if (!s) return s;
    return context.command({.name = "reload",
                            .args = {{"rid", ArgType::Integer}},
                            .run_with_responder = [](fw::Call& call, fw::Responder r) { reload(call, std::move(r)); }});
  }

 private:
  using Body = std::function<Result<Json>(StoreFile&, fw::Call&)>;

  // Registers a command that works on a loaded store. It puts `rid` before the command's own
  // arguments, looks the store up on each call and runs `body` only when it is found.
  static Status on_store(fw::PluginContext& context, const char* name, std::vector<fw::ArgSpec> args, Body body) {
    args.insert(args.begin(), {"rid", ArgType::Integer});
    return context.command(
        {.name = name, .args = std::move(args), .run = [body = std::move(body)](fw::Call& call) -> Result<Json> {
           // The table also holds other kinds of resource, and get gives null for those too, so an
           // id of the wrong kind is refused like an unknown one.
           auto file = detail::ResourceTable::instance().get<StoreFile>(call.args.integer("rid"));
           if (!file) return fail(call.command, "no store with this id (load it first)");
           return body(*file, call);
         }});
  }

  // Checks by_name_ here, reads the file on the blocking pool, then adds the store back on the
  // main thread. The tasks hold a bare `this` and `app`, so both must outlive them.
  void load(fw::Call& call, fw::Responder responder) {
    std::string name = call.args.string("path");
    if (auto it = by_name_.find(name); it != by_name_.end()) {
      // A store that is already loaded keeps its data; `defaults` passed with this call are
      // ignored.
      if (detail::ResourceTable::instance().get<StoreFile>(it->second)) return responder.resolve(Json(it->second));
      // The id was closed, so the stale entry goes and the name is loaded afresh from disk.
      by_name_.erase(it);
    }
    const std::filesystem::path folder = store_file::folder_for(call.app.config().identifier);
    // Only the check matters here, to refuse a bad name before any work is queued; read takes the
    // folder and name apart.
    if (auto file = store_file::resolve(folder, name); !file) return responder.reject("store.load: " + file.error());
    Json defaults = call.args.has("defaults") ? call.args.json("defaults") : Json::object();
    fw::App* app = &call.app;
    call.runtime().spawn_blocking([this, app, name, folder, defaults, responder]() mutable {
      Result<Json> data = store_file::read(folder, name);
      // by_name_ and the resource table belong to the main thread, so the result goes back there
      // before either is touched.
      app->post([this, name, folder, defaults, responder, data = std::move(data)]() mutable {
        if (!data) return responder.reject("store.load: " + data.error());
        // Two loads of one name can both pass the first check while neither has finished. Without
        // this second check each would get its own store for the same file.
        if (auto it = by_name_.find(name);
            it != by_name_.end() && detail::ResourceTable::instance().get<StoreFile>(it->second))
          return responder.resolve(Json(it->second));  // another load of the name finished first
        auto store = std::make_shared<StoreFile>();
        store->folder = folder;
        store->name = name;
        store->defaults = defaults;
        store->data = defaults;
        // Values from the file win: defaults {a: 1, b: 2} and a file {a: 5} give {a: 5, b: 2}.
        // Only top-level keys are combined; a nested object from the file replaces the default one
        // whole.
        store->data.update(*data);
        std::int64_t rid = detail::ResourceTable::instance().add(store);
        by_name_[name] = rid;
        responder.resolve(Json(rid));
      });
    });
  }

  static void save(fw::Call& call, fw::Responder responder) {
    auto file = detail::ResourceTable::instance().get<StoreFile>(call.args.integer("rid"));
    if (!file) return responder.reject("store.save: no store with this id (load it first)");
    // The text is made on the main thread, so the pool never reads `data`, and changes made after
    // this call wait for the next save.
    std::string text = file->data.dump(2);
    std::uint64_t generation = ++file->generation;
    call.runtime().spawn_blocking([file, text = std::move(text), generation, responder]() mutable {
      std::lock_guard lock(file->write_mutex);
      // Copies 1 and 2 may get the lock in either order. If 2 was written first, `written` is 2
      // and copy 1 is dropped, yet its save still succeeds.
      if (generation < file->written) return responder.resolve(Json(nullptr));  // a later copy is on disk
      Status s = store_file::write_atomically(file->folder, file->name, text);
      if (!s) return responder.reject("store.save: " + s.error());
      // Set only after a successful write: if copy 2 fails, `written` stays below 1 and a waiting
      // copy 1 can still be written.
      file->written = generation;
      responder.resolve(Json(nullptr));
    });
  }

  // Replaces the data in memory with what the file holds. Unsaved changes are lost, also those
  // made while the read was running, and the defaults are not merged in as they are on load.
  static void reload(fw::Call& call, fw::Responder responder) {
    auto file = detail::ResourceTable::instance().get<StoreFile>(call.args.integer("rid"));
    if (!file) return responder.reject("store.reload: no store with this id (load it first)");
    fw::App* app = &call.app;
    call.runtime().spawn_blocking([app, file, responder]() mutable {
      Result<Json> data = store_file::read(file->folder, file->name);
      app->post([file, responder, data = std::move(data)]() mutable {
        // A failed read leaves the data in memory untouched.
        if (!data) return responder.reject("store.reload: " + data.error());
        file->data = *data;
        responder.resolve(Json(nullptr));
      });
    });
  }

  // Maps a store name to its id. An entry can outlast its id, so each lookup also asks the
  // resource table.
  std::map<std::string, std::int64_t> by_name_;  // main thread only
};

}  // namespace

std::unique_ptr<fw::Plugin> store() { return std::make_unique<StorePlugin>(); }

}  // namespace qb::plugins
