/*
 * Builds the accepted user:password logins from a comma-separated list or a file. Each part is
 * converted from UTF-8 and kept in order. Check then compares a LOGIN7's user and password against
 * every entry.
 */
#include "Logins.h"

#include <fstream>
#include <stdexcept>

#include "Text.h"

namespace standin {

// Splits at the first colon only, so a password may contain colons or be empty: "sa:a:b" gives
// user sa and password a:b.
void Logins::Add(std::string_view entry) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    throw std::runtime_error("a login entry must read user:password");
  }
  entries_.push_back({FromUtf8(entry.substr(0, colon)), FromUtf8(entry.substr(colon + 1))});
}

Logins Logins::FromList(std::string_view list) {
  Logins logins;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    // An empty piece, as in "a:b,,c:d", reaches Add and throws; a single trailing comma ends the
    // loop without adding one.
    logins.Add(list.substr(0, comma));
    if (comma == std::string_view::npos) {
      break;
    }
    list.remove_prefix(comma + 1);
  }
  return logins;
}

Logins Logins::FromFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read the logins file " + path);
  }
  Logins logins;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line[0] == '#') {
      continue;
    }
    logins.Add(line);
  }
  return logins;
}

bool Logins::Check(std::u16string_view user, std::u16string_view password) const {
  bool ok = false;
  for (const Entry& e : entries_) {
    if (!EqualsNoCase(e.user, user)) {
      continue;
    }
    // Compare every unit so the time taken does not tell how much of the password matched.
    unsigned diff = e.password.size() != password.size();
    for (std::size_t i = 0; i < e.password.size(); ++i) {
      diff |= e.password[i] ^ (i < password.size() ? password[i] : 0);
    }
    // Every entry whose user matches is tried, so a user listed twice is accepted with either
    // password.
    ok = ok || diff == 0;
  }
  return ok;
}

}  // namespace standin
