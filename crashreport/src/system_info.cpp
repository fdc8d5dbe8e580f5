/*
 * Gathers what a report says about the process and its machine: ids and times, the operating
 * system, hardware and compiler, the loaded ELF images, and call stacks with symbol names. Each
 * public function reads its source afresh and returns plain values or JSON. Image addresses and
 * frame addresses are both absolute in the running process, so a frame can be matched to the image
 * whose range contains it. Sources that cannot be read mostly lead to empty or absent fields
 * instead of errors.
 */
#include "system_info.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

namespace qb::crashreport::detail {

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string hex(const unsigned char* data, std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 0xf]);
  }
  return out;
}

std::string hex_address(std::uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
  return buf;
}

// VERSION_ID, NAME and PRETTY_NAME from os-release.
std::map<std::string, std::string> os_release() {
  // Each line with a '=' is stored, and a repeated key keeps its last value.
  std::map<std::string, std::string> out;
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      // The size check keeps a lone quote from counting as both the opening and the closing one.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      out[line.substr(0, eq)] = value;
    }
    // The first file that opens is the only one used; the second path is a fallback and is not
    // merged in.
    break;
  }
  return out;
}

std::string self_exe() {
  char buf[4096];
  // readlink adds no terminator, so the string is built from the returned length; a failure gives
  // an empty string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The GNU build id inside an image's PT_NOTE segments.
std::string build_id(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    // p_vaddr is relative to the image's load offset, so dlpi_addr must be added to get a readable
    // address.
    auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
    auto* end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
      const unsigned char* name = p + sizeof(ElfW(Nhdr));
      // Name and descriptor are each padded to 4 bytes: a size of 5 takes up 8, a size of 20 stays
      // 20. The sizes in the header do not include the padding.
      const unsigned char* desc = name + ((note->n_namesz + 3) & ~3u);
      if (desc + note->n_descsz > end) break;
      // The name size of 4 counts the terminator, which memcmp compares as well.
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
          std::memcmp(name, "GNU", 4) == 0)
        return hex(desc, note->n_descsz);
      p = desc + ((note->n_descsz + 3) & ~3u);
    }
  }
  return {};
}

// The service's debug id of an ELF image: the first 16 bytes of the build id read as a GUID whose
// first three fields are little-endian.
std::string debug_id(const std::string& code_id) {
  // Two hex digits make a byte, so 32 are the least that fill the GUID; digits beyond that are
  // ignored. A code id of 00112233445566778899aabbccddeeff becomes
  // 33221100-5544-7766-8899-aabbccddeeff.
  if (code_id.size() < 32) return {};
  auto byte = [&](int i) { return code_id.substr(static_cast<std::size_t>(i) * 2, 2); };
  std::string out;
  for (int i : {3, 2, 1, 0}) out += byte(i);
  out += '-';
  for (int i : {5, 4}) out += byte(i);
  out += '-';
  for (int i : {7, 6}) out += byte(i);
  out += '-';
  for (int i : {8, 9}) out += byte(i);
  out += '-';
  for (int i = 10; i < 16; ++i) out += byte(i);
  return out;
}

// Callback for dl_iterate_phdr, with `data` pointing to the JSON array being filled. It returns 0
// even for a skipped image, because any other value would end the walk.
int collect_image(dl_phdr_info* info, std::size_t, void* data) {
  auto& images = *static_cast<nlohmann::json*>(data);
  std::uint64_t lo = UINT64_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    // The image spans from the lowest segment start to the highest segment end. Segments at 0 with
    // size 0x1000 and at 0x3000 with size 0x500 give a size of 0x3500, gap included.
    lo = std::min<std::uint64_t>(lo, ph.p_vaddr);
    hi = std::max<std::uint64_t>(hi, ph.p_vaddr + ph.p_memsz);
  }
  if (lo == UINT64_MAX) return 0;
  std::string name = info->dlpi_name ? info->dlpi_name : "";
  if (name.empty()) {
    if (!images.empty()) return 0;  // only the first nameless entry is the executable
    name = self_exe();
  }
  std::string code_id = build_id(info);
  // The address adds `lo` because dlpi_addr is only an offset: an executable linked at a fixed
  // 0x400000 has offset 0 and still gets 0x400000.
  nlohmann::json image = {{"type", "elf"},
                          {"code_file", name},
                          {"image_addr", hex_address(info->dlpi_addr + lo)},
                          {"image_size", hi - lo}};
  if (!code_id.empty()) {
    image["code_id"] = code_id;
    image["debug_id"] = debug_id(code_id);
  }
  images.push_back(std::move(image));
  return 0;
}

}  // namespace

std::string new_event_id() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // After a failed or interrupted getrandom all 16 bytes are drawn again, including those already
  // filled. The generator is per thread, so it needs no lock.
  if (got < sizeof bytes) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  }
  return hex(bytes, sizeof bytes);
}

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string rfc3339_now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  // Taken from the same `now` as the seconds, so the two cannot disagree; 7 ms prints as ".007".
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

nlohmann::json system_contexts() {
  utsname uts{};
  uname(&uts);
  auto release = os_release();
  nlohmann::json os = {{"type", "os"}, {"name", uts.sysname}, {"kernel_version", uts.release}};
  if (auto it = release.find("VERSION_ID"); it != release.end()) os["version"] = it->second;
  if (auto it = release.find("ID"); it != release.end()) os["distribution_name"] = it->second;
  if (auto it = release.find("PRETTY_NAME"); it != release.end())
    os["distribution_pretty_name"] = it->second;

  nlohmann::json device = {{"type", "device"}, {"arch", uts.machine}};
  if (long cpus = sysconf(_SC_NPROCESSORS_ONLN); cpus > 0) device["processor_count"] = cpus;
  long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 for an unknown value, and then the field is left out. Both factors are
  // widened before multiplying, so 4194304 pages of 4096 bytes give 17179869184 even where long
  // has 32 bits.
  if (pages > 0 && page_size > 0)
    device["memory_size"] =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);

#if defined(__clang__)
  // Clang defines __GNUC__ too, so it has to be tested first.
  nlohmann::json runtime = {{"type", "runtime"}, {"name", "clang"}, {"version", __clang_version__}};
#elif defined(__GNUC__)
  nlohmann::json runtime = {{"type", "runtime"}, {"name", "gcc"}, {"version", __VERSION__}};
#else
  nlohmann::json runtime = {{"type", "runtime"}, {"name", "c++"}};
#endif
  runtime["cpp_standard"] = __cplusplus;
  return {{"os", std::move(os)}, {"device", std::move(device)}, {"runtime", std::move(runtime)}};
}

nlohmann::json loaded_images() {
  nlohmann::json images = nlohmann::json::array();
  dl_iterate_phdr(collect_image, &images);
  return images;
}

std::string demangle(const char* name) {
  if (name == nullptr) return {};
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence free as the deleter. A name that is not
  // mangled, such as a C function's, fails to demangle and is returned unchanged.
  std::unique_ptr<char, decltype(&std::free)> out(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::vector<Frame> symbolize(void* const* addresses, int count) {
  std::vector<Frame> frames;
  frames.reserve(static_cast<std::size_t>(count));
  // backtrace lists the newest call first, and walking backwards puts the oldest first. An address
  // that dladdr cannot place keeps its frame, with only the address set.
  for (int i = count - 1; i >= 0; --i) {
    Frame frame;
    frame.instruction_addr = reinterpret_cast<std::uintptr_t>(addresses[i]);
    Dl_info info{};
    if (dladdr(addresses[i], &info) != 0) {
      if (info.dli_sname) frame.function = demangle(info.dli_sname);
      if (info.dli_fname) frame.package = info.dli_fname;
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<Frame> capture_stack(int skip) {
  void* addresses[128];
  int n = backtrace(addresses, 128);
  // The extra 1 drops capture_stack's own frame. on_terminate passes 1, so 2 frames go and a stack
  // of 20 yields 18; min keeps the remaining count from going negative on a short stack.
  int drop = std::min(n, skip + 1);
  return symbolize(addresses + drop, n - drop);
}

}  // namespace qb::crashreport::detail
