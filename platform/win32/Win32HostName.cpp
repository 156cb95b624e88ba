/*
 * Gives the computer's DNS host name, else its NetBIOS name, else an empty string.
 */
#include <windows.h>

#include "HostName.h"

namespace vexor {

std::string HostName() {
  for (const COMPUTER_NAME_FORMAT format : {ComputerNameDnsHostname, ComputerNameNetBIOS}) {
    char name[256] = {};
    DWORD size = sizeof name;
    // On success size holds the length without the terminating null.
    if (::GetComputerNameExA(format, name, &size) && size > 0) return std::string(name, size);
  }
  return {};
}

}  // namespace vexor
