// The SQL logins the stand-in accepts: "user:password" entries from CORVAN_STANDIN_LOGINS
// (comma-separated) or from a file with one entry a line. There is no built-in login.
//
// Thread: immutable after construction; Check may be called from any thread.
// Failure: the parsers throw std::runtime_error for an entry without ":" or with an empty user,
// and for an unreadable file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin {

class Logins {
 public:
  static Logins FromList(std::string_view list);
  // Blank lines and lines starting with "#" are skipped; a trailing CR is dropped.
  static Logins FromFile(const std::string& path);

  bool Empty() const { return entries_.empty(); }
  std::size_t Size() const { return entries_.size(); }
  // Login names compare without regard to case, passwords exactly.
  bool Check(std::u16string_view user, std::u16string_view password) const;

 private:
  void Add(std::string_view entry);
  struct Entry {
    std::u16string user;
    std::u16string password;
  };
  std::vector<Entry> entries_;
};

}  // namespace standin
