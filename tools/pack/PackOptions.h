// vexor-pack's command line: what to do, and the request with the description as it is stored.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ImagePacker.h"
#include "ProgramArguments.h"

namespace vexor::pack {

// Options that do not make a command; the message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PackCommand {
  enum class Action { kPack, kInfo, kNewKey, kHelp, kVersion };
  Action action = Action::kPack;
  PackRequest request;   // for kPack: the description already in Windows-1251
  std::string infoPath;  // for kInfo
  std::string keyName;   // for kNewKey: NAME of NAME.key and NAME.pub
};

// The text --help prints: every option, the exit statuses and an example.
extern const char* const kPackUsage;

// Options take the forms "--payload FILE", "--payload=FILE", "-o OUT" and "-oOUT". Throws
// UsageError, or DescriptionRefused for a --description that cannot be stored.
PackCommand ParsePackCommand(const std::vector<ProgramArgument>& arguments);

}  // namespace vexor::pack
