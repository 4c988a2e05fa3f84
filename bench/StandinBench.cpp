// Throughput of the stand-in's BACKUP and RESTORE for a 256 MB database, unthrottled, against a
// plain copy of the same bytes (read, write, fsync) in the same run: medians of interleaved
// rounds, with the machine's load average beside them. The stand-in must never be what limits
// the console's own measurements, so the ratios should stay near 1.
//
//   bench_standin [path of corvan-standin]   (default: $CORVAN_STANDIN_EXE, then the build's)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "StandinProcess.h"
#include "TdsTestClient.h"

namespace {

namespace fs = std::filesystem;
using corvan::test::TdsTestClient;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kDataBytes = 248ull << 20;
constexpr uint64_t kLogBytes = 8ull << 20;
constexpr int kRounds = 7;

void FillFile(const fs::path& path, uint64_t size, uint64_t seed) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) {
    throw std::runtime_error("cannot open " + path.string());
  }
  std::mt19937_64 random(seed);
  std::vector<uint64_t> block(1 << 17);
  for (uint64_t at = 0; at < size; at += block.size() * 8) {
    for (uint64_t& w : block) {
      w = random();
    }
    std::fwrite(block.data(), 8, block.size(), f);
  }
  std::fclose(f);
  fs::resize_file(path, size);
}

double CopyPlain(const std::vector<fs::path>& from, const fs::path& to) {
  const auto start = Clock::now();
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char> buffer(1 << 20);
  for (const fs::path& p : from) {
    int in = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    for (ssize_t n; (n = read(in, buffer.data(), buffer.size())) > 0;) {
      if (write(out, buffer.data(), static_cast<std::size_t>(n)) != n) {
        throw std::runtime_error("write failed");
      }
    }
    close(in);
  }
  fsync(out);
  close(out);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The first three fields of /proc/loadavg: how busy the machine was (others build on it too).
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double Timed(TdsTestClient& client, const std::string& sql) {
  const auto start = Clock::now();
  const auto events = client.Run(corvan::test::Utf16(sql));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& e : events) {
    if (e.kind == corvan::test::TdsEvent::kError) {
      throw std::runtime_error(corvan::test::Utf8(e.text));
    }
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    corvan::test::StandinOptions options;
    if (argc > 1) {
      options.executable = argv[1];
    } else if (!std::getenv("CORVAN_STANDIN_EXE")) {
      options.executable = CORVAN_STANDIN_DEFAULT_EXE;
    }
    corvan::test::StandinProcess server(options);
    corvan::test::TempFolder work("corvan-bench-standin");
    const std::string folder = work.Path().string() + "/";
    TdsTestClient client(server.Port());
    if (!TdsTestClient::LoggedIn(client.Login(server.User(), server.Password()))) {
      throw std::runtime_error("login failed");
    }
    Timed(client, "create database bench on (name = 'bench_data', filename = '" + folder +
                      "bench_data.mdf') log on (name = 'bench_Log', filename = '" + folder +
                      "bench_Log.ldf')");
    const fs::path data = work.Path() / "bench_data.mdf", log = work.Path() / "bench_Log.ldf";
    FillFile(data, kDataBytes, 1);
    FillFile(log, kLogBytes, 2);
    const double mb = static_cast<double>(kDataBytes + kLogBytes) / 1048576.0;
    const std::string bak = folder + "bench.bak";

    const std::string backupSql = "BACKUP DATABASE [bench] TO DISK = N'" + bak +
                                  "' WITH INIT, NOUNLOAD, NAME = N'bench', NOSKIP, STATS = 10, "
                                  "NOFORMAT";
    const std::string restoreSql =
        "RESTORE DATABASE [bench] FROM DISK = '" + bak + "' WITH REPLACE, MOVE 'bench_data' TO '" +
        folder + "bench_data.mdf', MOVE 'bench_Log' TO '" + folder + "bench_Log.ldf', STATS = 10";
    Timed(client, backupSql);
    const std::string loadBefore = LoadAverage();
    // The copy goes first in even rounds and last in odd ones, so that neither side always
    // meets the page cache and the disk as the other left them.
    std::vector<double> copy, backup, restore;
    for (int round = 0; round < kRounds; ++round) {
      auto copyOnce = [&] { copy.push_back(CopyPlain({data, log}, work.Path() / "plain.copy")); };
      if (round % 2 == 0) {
        copyOnce();
      }
      backup.push_back(Timed(client, backupSql));
      restore.push_back(Timed(client, restoreSql));
      if (round % 2 == 1) {
        copyOnce();
      }
      std::printf("round %d (copy %s): copy %.3f s, backup %.3f s, restore %.3f s\n", round + 1,
                  round % 2 == 0 ? "first" : "last", copy.back(), backup.back(), restore.back());
    }
    const double c = Median(copy), b = Median(backup), r = Median(restore);
    std::printf("database: %.0f MB, medians of %d interleaved rounds, unthrottled\n", mb, kRounds);
    std::printf("load average (1, 5, 15 min): %s before, %s after\n", loadBefore.c_str(),
                LoadAverage().c_str());
    std::printf("plain copy (read, write, fsync): %7.3f s  %8.1f MB/s\n", c, mb / c);
    std::printf("BACKUP DATABASE WITH STATS:      %7.3f s  %8.1f MB/s  throughput %.2f x copy\n", b,
                mb / b, c / b);
    std::printf("RESTORE DATABASE WITH STATS:     %7.3f s  %8.1f MB/s  throughput %.2f x copy\n", r,
                mb / r, c / r);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_standin: %s\n", e.what());
    return 1;
  }
}
