// The stand-in's log: one line per event on stderr, with a UTC timestamp. Passwords never
// reach it.
//
// Thread: callable from any thread; lines never interleave.
#pragma once

#include <string_view>

namespace standin {

void LogLine(std::string_view text);

}  // namespace standin
