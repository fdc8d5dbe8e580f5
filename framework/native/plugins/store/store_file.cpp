#include "quillbeck/plugins/store_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qb::plugins::store_file {

namespace fsys = std::filesystem;

fsys::path folder_for(std::string_view identifier) {
  return fsys::path(g_get_user_data_dir()) / std::string(identifier) / "stores";
}

Result<fsys::path> resolve(const fsys::path& folder, std::string_view name) {
  if (name.empty()) return fail("store path", "empty");
  if (name.find('\0') != std::string_view::npos) return fail("store path", "holds a NUL character");
  if (name.front() == '/') return fail("store path", "must be relative to the store folder");
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return fail("store path", "must hold only plain names");
    start = end + 1;
  }
  return folder / std::string(name);
}

Result<fw::Json> read(const fsys::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fsys::exists(file, ec)) return fw::Json::object();
    return fail("read " + file.string(), std::strerror(errno));
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fw::Json value = fw::Json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("read " + file.string(), "not JSON");
  if (!value.is_object()) return fail("read " + file.string(), "not a JSON object");
  return value;
}

namespace {

Status make_private_folders(const fsys::path& folder) {
  std::error_code ec;
  fsys::create_directories(folder, ec);
  if (ec) return fail("create " + folder.string(), ec.message());
  if (::chmod(folder.c_str(), 0700) != 0) return fail("chmod " + folder.string(), std::strerror(errno));
  return {};
}

Status sync_folder(const fsys::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail("open " + folder.string(), std::strerror(errno));
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (rc != 0) return fail("sync " + folder.string(), std::strerror(e));
  return {};
}

}  // namespace

Status write_atomically(const fsys::path& file, std::string_view text) {
  fsys::path folder = file.parent_path();
  Status s = make_private_folders(folder);
  if (!s) return s;
  std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return fail("create a temporary file in " + folder.string(), std::strerror(errno));
  auto abandon = [&](std::string step, int e) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(step, std::strerror(e));
  };
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon("write " + temp, errno);
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0600) != 0) return abandon("chmod " + temp, errno);
  if (::fsync(fd) != 0) return abandon("sync " + temp, errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return fail("close " + temp, std::strerror(e));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return fail("rename " + temp + " to " + file.string(), std::strerror(e));
  }
  return sync_folder(folder);
}

}  // namespace qb::plugins::store_file
