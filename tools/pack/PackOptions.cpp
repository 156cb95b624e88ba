/*
 * Turns the argument list into one PackCommand or throws. ParsePackCommand walks the arguments
 * once: SplitOption parts an option from a value written into it, a value not found there is taken
 * from the next argument, and GivenOptions collects the results. CommandOf then checks which
 * options go together, so their order on the command line does not matter there. The description
 * is converted or checked by StoredBytes last, after the needed options are known to be present.
 * --help and --version skip these checks by returning as soon as they are met.
 */
#include "PackOptions.h"

#include <optional>

#include "DescriptionText.h"

namespace vexor::pack {

// Plain text, tied to nothing by the compiler: a new option in TextSlot or a changed status in
// PackExitCodes.h has to be written here by hand as well.
const char* const kPackUsage =
    "usage: vexor-pack --payload FW.bin --description TEXT [--base FILE] -o OUT\n"
    "       vexor-pack --payload FW.bin --raw-description BYTES [--base FILE] -o OUT\n"
    "       vexor-pack --info FILE\n"
    "       vexor-pack --new-key NAME\n"
    "\n"
    "Writes OUT = FILE (none without --base) + payload + description + L + T, where\n"
    "L is the description's length and T the size of all that was appended, both\n"
    "32-bit little-endian. With --base set to the updater (Prg_Vexor, vexor-flash),\n"
    "OUT is a one-file updater carrying the image; without, an image file to name on\n"
    "the updater's command line.\n"
    "\n"
    "Options:\n"
    "  --payload FW.bin     the firmware, stored as it is\n"
    "  --description TEXT   one line of UTF-8 text, stored in Windows-1251 as the\n"
    "                       window shows it; the part before the first blank names\n"
    "                       the device model. Characters Windows-1251 lacks are\n"
    "                       refused.\n"
    "  --raw-description BYTES\n"
    "                       the description's bytes stored as given (text already\n"
    "                       in Windows-1251)\n"
    "  --base FILE          the file the image is appended to\n"
    "  -o, --output OUT     the file to write: replaced in one step, with FILE's mode\n"
    "  --sign NAME.key      signs the region with that private key: a signature block\n"
    "                       goes just before the region, which stays as it is\n"
    "  --info FILE          what FILE carries: sizes, description, least block size,\n"
    "                       the region's SHA-256 and who signed it\n"
    "  --new-key NAME       makes a signing key pair: NAME.key, the private key\n"
    "                       (readable by its owner only), and NAME.pub, the public\n"
    "                       key stations trust (vexor-flash --trust NAME.pub); an\n"
    "                       existing file is never written over\n"
    "  -h, --help           this text\n"
    "  --version            the version\n"
    "Values also go as --payload=FW.bin and -oOUT.\n"
    "\n"
    "Exit status:\n"
    "  0   OUT written (warnings aside), --info printed, or a key pair written\n"
    "  1   a file cannot be read or written, FILE carries no image, or a key file\n"
    "      is no key or exists already\n"
    "  2   the payload is too large: the device could not fetch the whole region\n"
    "  64  usage error: an unknown option, a missing value, or a description that\n"
    "      cannot be stored (not one line, not UTF-8, or with characters\n"
    "      Windows-1251 lacks)\n"
    "\n"
    "Example:\n"
    "  vexor-pack --payload firmware.bin --base vexor-flash -o vexor-flash-vx \\\n"
    "      --description \"VXRFID(1-65535) /bild 19:49 02.06.16\"\n";

namespace {

// One option with the argument it came in and, where it was written "--name=value" or
// "-oVALUE", its value.
struct OptionArgument {
  std::string name;
  // Set but empty for "--payload=", which differs from unset: the empty value is used and the next
  // argument is left alone.
  std::optional<ProgramArgument> attached;
};

OptionArgument SplitOption(const ProgramArgument& argument) {
  const std::string& text = argument.utf8;
  if (text.rfind("--", 0) == 0) {
    // The '=' is looked up in each form separately, because the text before it need not have the
    // same length in both. The first one splits: in "--payload=a=b.bin" it is at 9, which gives
    // "--payload" and "a=b.bin".
    const std::size_t equals = text.find('='), rawEquals = argument.bytes.find('=');
    if (equals == std::string::npos || rawEquals == std::string::npos) return {text, {}};
    return {text.substr(0, equals),
            ProgramArgument{text.substr(equals + 1), argument.bytes.substr(rawEquals + 1)}};
  }
  // The size test leaves a bare "-o" whole, so that it takes its value from the next argument.
  if (text.size() > 2 && text.rfind("-o", 0) == 0) {
    return {"-o", ProgramArgument{text.substr(2), argument.bytes.substr(2)}};
  }
  return {text, {}};
}

// The options as given, before they are checked against each other.
struct GivenOptions {
  // None means not given. An empty string still counts as given when CommandOf looks for conflicts
  // and missing options.
  std::optional<std::string> payload, base, output, info, sign, newKey;
  // Kept in both forms: StoredBytes takes the bytes for --raw-description and converts the UTF-8
  // for --description.
  std::optional<ProgramArgument> description;
  bool rawDescription = false;
};

// Where each option's value goes; nullopt for a name that is no option taking a value.
std::optional<std::string>* TextSlot(GivenOptions& given, const std::string& name) {
  if (name == "--payload") return &given.payload;
  if (name == "--base") return &given.base;
  // Both spellings share one slot, so "-o a --output b" is refused as given twice.
  if (name == "-o" || name == "--output") return &given.output;
  if (name == "--info") return &given.info;
  if (name == "--sign") return &given.sign;
  if (name == "--new-key") return &given.newKey;
  return nullptr;
}

// Needs given.description to be set, which CommandOf makes sure of before it calls.
std::string StoredBytes(const GivenOptions& given) {
  // Raw bytes skip the conversion but not the check that follows, so DescriptionProblem has its
  // say on either kind.
  std::string stored =
      given.rawDescription ? given.description->bytes : StoredDescription(given.description->utf8);
  if (std::string problem = DescriptionProblem(stored); !problem.empty()) {
    throw UsageError(problem);
  }
  return stored;
}

// The order of the tests decides which message a mixed command gets: "--info F --new-key N" is
// answered as a --new-key conflict, whichever came first.
PackCommand CommandOf(const GivenOptions& given) {
  PackCommand command;
  if (given.newKey) {
    if (given.payload || given.description || given.output || given.base || given.info ||
        given.sign) {
      throw UsageError("--new-key takes no other option");
    }
    if (given.newKey->empty()) throw UsageError("--new-key needs a NAME");
    command.action = PackCommand::Action::kNewKey;
    command.keyName = *given.newKey;
    return command;
  }
  if (given.info) {
    if (given.payload || given.description || given.output || given.base || given.sign) {
      throw UsageError("--info takes no other option");
    }
    command.action = PackCommand::Action::kInfo;
    command.infoPath = *given.info;
    return command;
  }
  // What is left is packing, PackCommand's default action, so action is not set below. --base and
  // --sign stay optional and are passed on as none when absent.
  if (!given.payload || !given.description || !given.output) {
    throw UsageError("--payload, --description (or --raw-description) and -o are all needed");
  }
  command.request.payloadPath = *given.payload;
  command.request.basePath = given.base;
  command.request.outputPath = *given.output;
  command.request.signingKeyPath = given.sign;
  command.request.description = StoredBytes(given);
  return command;
}

}  // namespace

PackCommand ParsePackCommand(const std::vector<ProgramArgument>& arguments) {
  GivenOptions given;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto [name, attached] = SplitOption(arguments[i]);
    // May move i on to the next argument, so it must be called once at most for an option, and
    // only for one that takes a value. The next argument is taken whatever it looks like:
    // "--payload --info" makes "--info" the payload's path. The bindings are captured under their
    // own names by initializers because C++17 lambdas cannot capture structured bindings directly.
    const auto value = [&, &name = name, &attached = attached]() -> ProgramArgument {
      if (attached) return *attached;
      if (i + 1 >= arguments.size()) throw UsageError(name + " needs a value");
      return arguments[++i];
    };
    // Returns before later arguments are read and before CommandOf runs, so "--payload x --help"
    // prints the help rather than complaining of missing options.
    if (name == "-h" || name == "--help" || name == "--version") {
      if (attached) throw UsageError(name + " takes no value");
      PackCommand command;
      command.action =
          name == "--version" ? PackCommand::Action::kVersion : PackCommand::Action::kHelp;
      return command;
    }
    if (name == "--description" || name == "--raw-description") {
      // The two description options share one field, so giving one of each is refused too.
      // rawDescription is set along with the value and always tells which of them it came from.
      if (given.description) throw UsageError("one description only: " + name + " given again");
      given.description = value();
      given.rawDescription = name == "--raw-description";
    } else if (std::optional<std::string>* slot = TextSlot(given, name)) {
      if (*slot) throw UsageError(name + " given twice");
      *slot = value().utf8;  // paths are UTF-8 inside the program, as the file calls take them
    } else {
      // value() has not run for this argument, so i still points at it and the message quotes it
      // whole, with any "=value".
      throw UsageError("unknown argument '" + arguments[i].utf8 + "'");
    }
  }
  return CommandOf(given);
}

}  // namespace vexor::pack
