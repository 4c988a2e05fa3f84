// Handing the connection settings to the socket server's registry key.
#include "Qv_crypt32.h"
#include "Registry.h"
#include "UBackup.h"

namespace {

// The socket server of the same maker reads its database connection from this key; this
// program only writes it.
constexpr char kSocketServerSettingsKey[] = "\\SOFTWARE\\Quillon\\Socket Server\\Settings";

}  // namespace

bool TForm1::SaveToRegistry(TLinkDb linkDb) {
  // The accessor closes its key however this returns, also when a write raises.
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  // An account that may not write the machine's settings gets no key, and the restore that
  // called this still counts as done: nothing is written and nothing is said.
  if (registry.OpenKey(kSocketServerSettingsKey, true)) {
    // The socket server must never read the new server beside the old login: the four values
    // reach the hive together, or a failure leaves it as it was.
    RegistryUpdate update(registry);
    registry.WriteString("Server", Trim(linkDb.Server));
    registry.WriteString("User", Trim(linkDb.User));
    // Sealed afresh: the digits differ from the settings file's, the password is the same.
    registry.WriteString("Password", SealSetting(Trim(linkDb.Password)));
    registry.WriteString("Database", Trim(linkDb.Database));
    update.Commit();
  }
  registry.CloseKey();
  return true;
}
