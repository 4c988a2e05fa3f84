/*
 * Starts a child process with pipes on its stdin and on its combined stdout and stderr, feeds it
 * the whole input, and collects its output as lines timestamped when each chunk arrived. Reading
 * stops at end of output or at the deadline, where the child is killed and its exit code is given
 * as -9. Text() and Find() then work on the collected lines.
 */
#include "ClientTools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace corvan::test {

std::string ToolRun::Text() const {
  std::string all;
  for (const TimedLine& l : lines) {
    all += l.text + "\n";
  }
  return all;
}

int ToolRun::Find(const std::string& needle) const {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text.find(needle) != std::string::npos) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

ToolRun RunTool(const std::vector<std::string>& argv, const std::string& input,
                std::chrono::seconds bound, const std::vector<std::string>& extraEnv) {
  // execvpe needs non-const char pointers, so the arguments are copied into strings that live
  // until the exec.
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) {
    cargs.push_back(a.data());
  }
  cargs.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    env.emplace_back(*e);
  }
  // Extra entries come after the inherited ones.
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> cenv;
  for (auto& e : env) {
    cenv.push_back(e.data());
  }
  cenv.push_back(nullptr);

  int in[2], out[2];
  // O_CLOEXEC keeps the pipe ends from leaking into the exec'd program; the descriptors made by
  // dup2 do not carry the flag, so stdin and stdout survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    execvpe(cargs[0], cargs.data(), cenv.data());
    // Reached only when the exec fails; 127 is the shell's convention for a command that cannot be
    // run.
    _exit(127);
  }
  // The parent must close its copies of the child's ends, or the output pipe would never reach end
  // of file.
  close(in[0]);
  close(out[1]);
  // If the child exits without reading its input, the write fails with an error instead of killing
  // the test process.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    [[maybe_unused]] ssize_t n = write(in[1], input.data(), input.size());
  }
  // Closing the input gives the child end of file on stdin.
  close(in[1]);

  ToolRun run;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::string partial;
  bool killed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // A timeout or an interrupted poll loops back, and the deadline check then decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buffer[4096];
    ssize_t n = read(out[0], buffer, sizeof(buffer));
    // End of file (every writer has closed) or a read error ends the collection.
    if (n <= 0) {
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        run.lines.push_back({now, partial});
        partial.clear();
      } else {
        partial.push_back(buffer[i]);
      }
    }
  }
  // A last line without a newline is still kept.
  if (!partial.empty()) {
    run.lines.push_back({std::chrono::steady_clock::now(), partial});
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.ended = std::chrono::steady_clock::now();
  // Exit code -9 means killed at the deadline; -1 means the child ended by a signal.
  run.exitCode = killed ? -9 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return run;
}

}  // namespace corvan::test
