// Runs the FreeTDS command-line clients against a stand-in and collects what they print, with a
// timestamp for every line as it arrived.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace corvan::test {

struct TimedLine {
  std::chrono::steady_clock::time_point at;
  std::string text;
};

struct ToolRun {
  int exitCode = -1;
  std::vector<TimedLine> lines;  // stdout and stderr interleaved as they arrived
  std::chrono::steady_clock::time_point ended;
  std::string Text() const;
  // Index of the first line containing `needle`, or -1.
  int Find(const std::string& needle) const;
};

// Runs `argv` with `input` on stdin; kills it after `bound`. Extra environment entries
// ("NAME=value") are added to the inherited ones.
ToolRun RunTool(const std::vector<std::string>& argv, const std::string& input,
                std::chrono::seconds bound, const std::vector<std::string>& extraEnv = {});

}  // namespace corvan::test
