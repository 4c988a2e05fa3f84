// Start-up of Corvan to its main window on the screen, and its peak memory, beside a minimal
// Qt window measured in the same run.
//
//   bench_startup [RUNS]     (default 15 runs of each, alternating)
//
// Each run is a fresh process (this program again, in a child mode), so loading the
// libraries and starting Qt are counted. The time runs from just before the child is started
// to the child's first paint of its window; the memory is the child's peak resident set. Both
// use Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. Message boxes that the
// main window's show event brings are answered at once and not counted as waiting.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "CorvanStartup.h"
#include "Forms.h"
#include "UBackup.h"

namespace {

int64_t NowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Prints the moment of the first paint of the window that isShown names, then closes it.
class FirstPaint final : public QObject {
 public:
  explicit FirstPaint(std::function<QWidget*()> window) : window_(std::move(window)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    QWidget* window = window_();
    if (!reported_ && event->type() == QEvent::Paint && window && watched == window) {
      reported_ = true;
      std::printf("shown %lld\n", static_cast<long long>(NowNanoseconds()));
      std::fflush(stdout);
      QTimer::singleShot(0, window, [window] { window->close(); });
    }
    return false;
  }

 private:
  std::function<QWidget*()> window_;
  bool reported_ = false;
};

class AnswerEveryBox final : public DialogPresenter {
 public:
  int MessageBox(const AnsiString&, const AnsiString&, int) override { return IDOK; }
  std::optional<AnsiString> ExecuteFileDialog(const FileDialogRequest&) override {
    return std::nullopt;
  }
};

int RunMinimalWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window("Corvan");
  window.resize(558, 321);
  FirstPaint watch([&window]() -> QWidget* { return &window; });
  app.installEventFilter(&watch);
  window.show();
  return app.exec();
}

int RunCorvanWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  AnswerEveryBox presenter;
  Application->SetDialogPresenter(&presenter);
  FirstPaint watch([]() -> QWidget* { return Form1 ? Form1->Widget() : nullptr; });
  app.installEventFilter(&watch);
  return RunCorvan();
}

struct Sample {
  double milliseconds;
  double peakMegabytes;
};

Sample RunChild(const char* self, const char* mode) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const int64_t start = NowNanoseconds();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execl(self, self, mode, static_cast<char*>(nullptr));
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
    std::fprintf(stderr, "%s run failed (status %d): %s\n", mode, status, output.c_str());
    std::exit(1);
  }
  return {static_cast<double>(shownAt - start) / 1e6, static_cast<double>(usage.ru_maxrss) / 1024};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--minimal-window")
    return RunMinimalWindow(argc, argv);
  if (argc == 2 && std::string(argv[1]) == "--corvan-window")
    return RunCorvanWindow(argc, argv);

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  setenv("QT_QPA_PLATFORM", getenv("QT_QPA_PLATFORM") ? getenv("QT_QPA_PLATFORM") : "offscreen", 1);
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0)
    return 1;
  self[length] = '\0';

  std::vector<double> minimalTimes, corvanTimes, minimalMemory, corvanMemory;
  RunChild(self, "--minimal-window");  // warms the file cache for both
  RunChild(self, "--corvan-window");
  for (int i = 0; i < runs; ++i) {
    const Sample minimal = RunChild(self, "--minimal-window");
    const Sample corvan = RunChild(self, "--corvan-window");
    minimalTimes.push_back(minimal.milliseconds);
    minimalMemory.push_back(minimal.peakMegabytes);
    corvanTimes.push_back(corvan.milliseconds);
    corvanMemory.push_back(corvan.peakMegabytes);
  }
  const double mt = Median(minimalTimes), ct = Median(corvanTimes);
  const double mm = Median(minimalMemory), cm = Median(corvanMemory);
  std::printf("platform %s, %d runs each, medians\n", getenv("QT_QPA_PLATFORM"), runs);
  std::printf("%-22s %12s %16s\n", "", "to shown (ms)", "peak memory (MB)");
  std::printf("%-22s %12.1f %16.1f\n", "minimal Qt window", mt, mm);
  std::printf("%-22s %12.1f %16.1f\n", "Corvan main window", ct, cm);
  std::printf("%-22s %12.2f %16.2f\n", "ratio Corvan/minimal", ct / mt, cm / mm);
  return 0;
}
