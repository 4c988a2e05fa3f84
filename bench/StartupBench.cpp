// Start-up of Corvan to its main window on the screen, and its peak memory, beside the one-label
// Qt Widgets program bench_startup_baseline measured in the same run.
//
//   bench_startup [RUNS]     (default 15 runs of each, alternating, the order swapped each round)
//
// Each run is a fresh process: Corvan is this program again in a child mode, the baseline is
// its own executable that links Qt Widgets only, so loading the libraries and starting Qt are
// counted for each as they are. The time runs from just before the child is started to the end
// of the first paint of its window (FirstPaint.h, the same in both: a window paints its text
// only then, and the fonts it needs may load only then); the memory is the child's peak
// resident set. Both use Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
// Message boxes that the main window's show event brings are answered at once and not counted
// as waiting. The machine's load average is printed before and after, since other work on the
// machine moves both figures.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CorvanStartup.h"
#include "FirstPaint.h"
#include "Forms.h"
#include "UBackup.h"

namespace {

class AnswerEveryBox final : public DialogPresenter {
 public:
  int MessageBox(const AnsiString&, const AnsiString&, int) override { return IDOK; }
  std::optional<AnsiString> ExecuteFileDialog(const FileDialogRequest&) override {
    return std::nullopt;
  }
};

int RunCorvanWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  AnswerEveryBox presenter;
  Application->SetDialogPresenter(&presenter);
  corvan::bench::FirstPaint watch([]() -> QWidget* { return Form1 ? Form1->Widget() : nullptr; });
  app.installEventFilter(&watch);
  return RunCorvan();
}

struct Sample {
  double milliseconds;
  double peakMegabytes;
};

// Runs `executable` (with `mode` as its one argument, when given) and returns its time to first
// paint and its peak resident set; exits the benchmark when the child fails.
Sample RunChild(const std::string& executable, const char* mode) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const long long start = corvan::bench::MonotonicNanoseconds();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execl(executable.c_str(), executable.c_str(), mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  std::string output;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  long long shownAt = 0;
  if (std::sscanf(output.c_str(), "shown %lld", &shownAt) != 1 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s run failed (status %d): %s\n", executable.c_str(), status,
                 output.c_str());
    std::exit(1);
  }
  return {static_cast<double>(shownAt - start) / 1e6, static_cast<double>(usage.ru_maxrss) / 1024};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string LoadAverage() {
  std::string one, five, fifteen;
  std::ifstream("/proc/loadavg") >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kCorvanMode = "--corvan-window";
  if (argc == 2 && std::string(argv[1]) == kCorvanMode)
    return RunCorvanWindow(argc, argv);

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  setenv("QT_QPA_PLATFORM", getenv("QT_QPA_PLATFORM") ? getenv("QT_QPA_PLATFORM") : "offscreen", 1);
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0)
    return 1;
  self[length] = '\0';
  const std::string baseline = CORVAN_STARTUP_BASELINE_EXE;

  std::printf("load average before: %s\n", LoadAverage().c_str());
  std::vector<double> baselineTimes, corvanTimes, baselineMemory, corvanMemory;
  RunChild(baseline, nullptr);  // warms the file cache for both
  RunChild(self, kCorvanMode);
  for (int i = 0; i < runs; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((i + turn) % 2 == 0) {
        const Sample sample = RunChild(baseline, nullptr);
        baselineTimes.push_back(sample.milliseconds);
        baselineMemory.push_back(sample.peakMegabytes);
      } else {
        const Sample sample = RunChild(self, kCorvanMode);
        corvanTimes.push_back(sample.milliseconds);
        corvanMemory.push_back(sample.peakMegabytes);
      }
    }
  }
  const double bt = Median(baselineTimes), ct = Median(corvanTimes);
  const double bm = Median(baselineMemory), cm = Median(corvanMemory);
  std::printf("load average after:  %s\n", LoadAverage().c_str());
  std::printf("platform %s, %d runs each, medians\n", getenv("QT_QPA_PLATFORM"), runs);
  std::printf("%-22s %12s %16s\n", "", "to shown (ms)", "peak memory (MB)");
  std::printf("%-22s %12.1f %16.1f\n", "one-label Qt program", bt, bm);
  std::printf("%-22s %12.1f %16.1f\n", "Corvan main window", ct, cm);
  std::printf("%-22s %12.2f %16.2f\n", "ratio Corvan/one-label", ct / bt, cm / bm);
  return 0;
}
