// The vexor-pack program as people run it: exit status, what it prints, what it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Ed25519.h"
#include "ImageInfo.h"
#include "KeyText.h"
#include "PackExitCodes.h"
#include "RegionSha256.h"
#include "SignatureBlock.h"
#include "TestFiles.h"

// Starts the built vexor-pack program as a child process and judges it from outside. RunPack
// passes the arguments, waits for the end and hands back the exit status and both output streams
// in a ProgramRun, which the tests compare whole or through Lines and ExpectOneLineError. The
// files a test works on lie in one temporary folder and the captured streams in another, so a
// listing of the first shows just what the program left there. Images are checked against
// ImageBytes or by running the program again with --info. The child gets this process's
// environment through environ, which POSIX leaves to the program to declare.
extern char** environ;

namespace vexor::pack {
namespace {

using vexor::testing::Bytes;
using vexor::testing::ImageBytes;
using vexor::testing::Pattern;
using vexor::testing::ReadFile;
using vexor::testing::RegionSha256Of;
using vexor::testing::TempDir;
using vexor::testing::Text;
using vexor::testing::WriteFile;

// The status also stays -1 when the program could not be started. No exit status can equal it, as
// WEXITSTATUS gives 0 to 255, so either case fails a check of the status.
struct ProgramRun {
  int status = -1;  // exit status; -1 when killed by a signal
  std::string out;
  std::string err;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A line feed ends a line and does not start another: "a\n" and "a" both give one line, "a\n\n"
// gives "a" and an empty one, and an empty text gives none. A count of 1 thus means one line of
// output.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class VexorPackTest : public ::testing::Test {
 protected:
  ProgramRun RunPack(std::vector<std::string> args) {
    // The program's path goes in first, before any pointer is taken: inserting moves the strings,
    // and pointers collected earlier could then point at the wrong text. The arguments are taken
    // by value because argv needs writable strings that live until the spawn.
    args.insert(args.begin(), VEXOR_PACK_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string outPath = io_.Path("stdout"), errPath = io_.Path("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error go to files rather than pipes, so the child cannot block on a full
    // pipe while this process waits for it. The same two names serve every run, and O_TRUNC drops
    // what the last run printed.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    // posix_spawn takes the path as it is, without a search through PATH, and returns an error
    // number instead of setting errno.
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    // No child exists in this case, so there is nothing to wait for and no captured output worth
    // reading.
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return run;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code has a meaning only after a normal exit, so a child ended by a signal is
    // reported as -1. The output files are read after waitpid, when the child has written all it
    // will.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Text(ReadFile(outPath));
    run.err = Text(ReadFile(errPath));
    return run;
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Root())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;  // the user's files
  TempDir io_;   // the program's captured output, kept apart from them
};

// One line on stderr, naming each of `mentions`; nothing on stdout; the status given.
void ExpectOneLineError(const ProgramRun& run, const std::vector<std::string>& mentions,
                        const std::string& label, int status) {
  EXPECT_EQ(run.status, status) << label;
  EXPECT_EQ(run.out, "") << label;
  // ASSERT leaves this helper only, not the test that called it, so the remaining rows still run.
  // It also keeps the checks below from searching output of the wrong shape.
  ASSERT_EQ(Lines(run.err).size(), 1u) << label << ": " << run.err;
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The same form is used for the other prefix checks here.
  EXPECT_EQ(run.err.rfind("vexor-pack: ", 0), 0u) << label << ": " << run.err;
  for (const std::string& part : mentions) {
    EXPECT_NE(run.err.find(part), std::string::npos) << label << ": " << run.err;
  }
}

// Covers no arguments, unknown options, stray words, missing values, missing options, options that
// exclude each other and repeats. One row gives --payload once as a separate word and once
// attached with "=", and both must count as the same option.
TEST_F(VexorPackTest, UsageErrorsAreOneLine) {
  WriteFile(dir_.Path("fw"), Pattern(10));
  struct {
    std::vector<std::string> args;
    std::string mention;
  } cases[] = {
      {{}, "needed"},
      {{"--bogus"}, "--bogus"},
      {{"fw"}, "'fw'"},
      {{"--payload"}, "--payload"},
      {{"--payload", dir_.Path("fw"), "--description"}, "--description"},
      {{"--payload", dir_.Path("fw"), "--description", "D x", "-o"}, "-o"},
      {{"--payload", dir_.Path("fw"), "--description", "D x"}, "needed"},
      {{"--payload", dir_.Path("fw"), "-o", dir_.Path("out")}, "needed"},
      {{"--info"}, "--info"},
      {{"--info", dir_.Path("fw"), "-o", dir_.Path("out")}, "--info"},
      {{"--help=yes"}, "--help"},
      {{"--payload", dir_.Path("fw"), "--payload=" + dir_.Path("fw")}, "--payload given twice"},
      {{"--description", "D x", "--raw-description", "D x"}, "one description only"},
      {{"--payload=" + dir_.Path("fw"), "--description=D x", "-o"}, "-o"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    // Besides its own mention, every usage error has to point to vexor-pack --help, on the same
    // single line.
    ExpectOneLineError(RunPack(c.args), {c.mention, "vexor-pack --help"}, label, kExitUsage);
  }
  // The rows that name an output are incomplete or contradictory, so "out" must not have been made
  // by any of them.
  EXPECT_EQ(Entries(), std::vector<std::string>{"fw"});
}

TEST_F(VexorPackTest, HelpAndVersionGoToStdout) {
  for (const char* option : {"--help", "-h"}) {
    ProgramRun run = RunPack({option});
    EXPECT_EQ(run.status, 0) << option;
    EXPECT_EQ(run.out.rfind("usage: vexor-pack", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "") << option;
  }
  ProgramRun run = RunPack({"--version"});
  EXPECT_EQ(run.status, 0);
  // The version is joined to the text by the compiler, so VEXOR_VERSION must be defined as a
  // string literal.
  EXPECT_EQ(run.out, "vexor-pack " VEXOR_VERSION "\n");
}

TEST_F(VexorPackTest, HelpListsEveryOptionTheExitStatusesAndAnExample) {
  const std::string help = RunPack({"--help"}).out;
  const std::vector<std::string> lines = Lines(help);
  const auto hasLineStarting = [&](const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  };
  // The trailing blank, where a row has one, makes sure the option's name and value end there and
  // are not just the start of a longer word.
  for (const char* option : {"  --payload FW.bin ", "  --description TEXT ",
                             "  --raw-description BYTES", "  --base FILE ", "  -o, --output OUT ",
                             "  --info FILE ", "  --sign NAME.key ", "  --new-key NAME ",
                             "  -h, --help ", "  --version "}) {
    EXPECT_TRUE(hasLineStarting(option)) << option << " missing from\n" << help;
  }
  for (int status : {kExitOk, kExitFileError, kExitRegionTooLarge, kExitUsage}) {
    std::string start = "  " + std::to_string(status);
    // Pads the number to a fixed column: status 0 becomes two blanks, "0" and three blanks. The
    // padding keeps a status from matching the line of a longer number that starts with the same
    // digit.
    start.resize(6, ' ');
    EXPECT_TRUE(hasLineStarting(start)) << "exit status " << status << " missing from\n" << help;
  }
  EXPECT_TRUE(hasLineStarting("Example:")) << help;
  EXPECT_TRUE(hasLineStarting("  vexor-pack --payload ")) << help;
  // Fits an 80-column terminal.
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(VexorPackTest, EachExitStatusMeansWhatHelpSays) {
  WriteFile(dir_.Path("fw"), Pattern(10));
  // One byte more than the device can fetch once "D x" and the trailer are added.
  WriteFile(dir_.Path("huge"), Bytes(static_cast<std::size_t>(kMaxRegionSize) - 3 - 8 + 1, 0x5A));
  // The order of the rows matters: "Info" reads the image that "Written" has just made. The rows
  // that must fail write to "out2" instead, so one check after the loop shows that none of them
  // left a file.
  struct {
    std::string name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"Written",
       {"--payload", dir_.Path("fw"), "--description", "D x", "-o", dir_.Path("out")},
       kExitOk},
      {"Info", {"--info", dir_.Path("out")}, kExitOk},
      {"PayloadUnreadable",
       {"--payload", dir_.Path("nope"), "--description", "D x", "-o", dir_.Path("out2")},
       kExitFileError},
      {"NoImageInTheFile", {"--info", dir_.Path("fw")}, kExitFileError},
      {"RegionTooLarge",
       {"--payload", dir_.Path("huge"), "--description", "D x", "-o", dir_.Path("out2")},
       kExitRegionTooLarge},
      {"UnknownOption", {"--payload", dir_.Path("fw"), "--bogus"}, kExitUsage},
      {"DescriptionRefused",
       {"--payload", dir_.Path("fw"), "--description", "D \u2603", "-o", dir_.Path("out2")},
       kExitUsage},
  };
  for (const auto& c : cases) EXPECT_EQ(RunPack(c.args).status, c.status) << c.name;
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("out2")));
}

// Unreadable or unwritable files and a missing image give the file error status, while a CR or LF
// in the description is a usage error, also when it comes through --raw-description.
TEST_F(VexorPackTest, FailuresNameTheFileAndLeaveNothingBehind) {
  WriteFile(dir_.Path("fw"), Pattern(10));
  std::filesystem::create_directory(dir_.Path("folder"));
  struct {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> mentions;
    int status;
  } cases[] = {
      {"MissingPayload",
       {"--payload", dir_.Path("nope"), "--description", "D x", "-o", dir_.Path("out")},
       {dir_.Path("nope"), "No such file or directory"},
       kExitFileError},
      {"PayloadIsAFolder",
       {"--payload", dir_.Path("folder"), "--description", "D x", "-o", dir_.Path("out")},
       {dir_.Path("folder"), "Is a directory"},
       kExitFileError},
      {"OutputFolderMissing",
       {"--payload", dir_.Path("fw"), "--description", "D x", "-o", dir_.Path("no/out")},
       {dir_.Path("no/out"), "No such file or directory"},
       kExitFileError},
      {"LineFeedInDescription",
       {"--payload", dir_.Path("fw"), "--description", "D\nx", "-o", dir_.Path("out")},
       {"CR or LF"},
       kExitUsage},
      {"CarriageReturnInDescription",
       {"--payload", dir_.Path("fw"), "--description", "D x\r", "-o", dir_.Path("out")},
       {"CR or LF"},
       kExitUsage},
      {"LineFeedInRawDescription",
       {"--payload", dir_.Path("fw"), "--raw-description", "D\nx", "-o", dir_.Path("out")},
       {"CR or LF"},
       kExitUsage},
      {"InfoOnMissingFile",
       {"--info", dir_.Path("nope")},
       {dir_.Path("nope"), "No such file"},
       kExitFileError},
      {"InfoOnNoImage", {"--info", dir_.Path("fw")}, {dir_.Path("fw")}, kExitFileError},
  };
  for (const auto& c : cases) {
    ExpectOneLineError(RunPack(c.args), c.mentions, c.name, c.status);
    // Checked after each row, so a leftover is put down to the run that made it and not to a later
    // one.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "fw"})) << c.name;
  }
}

TEST_F(VexorPackTest, PacksOntoABaseAndTellsWhatTheFileCarries) {
  // The numbers in the expected output follow from these sizes: T = 1234 + 16 + 8 = 1258, and the
  // file has 4000 + 1258 = 5258 bytes. The description counts 16 because Windows-1251 takes one
  // byte per character, although it is printed as UTF-8.
  const Bytes base = Pattern(4000, 1), payload = Pattern(1234, 2);
  // "Прибор(1-9) тест": Windows-1251 bytes, as the window shows them.
  const std::string description = "\xcf\xf0\xe8\xe1\xee\xf0(1-9) \xf2\xe5\xf1\xf2";
  WriteFile(dir_.Path("updater"), base);
  ASSERT_EQ(::chmod(dir_.Path("updater").c_str(), 0755), 0);
  WriteFile(dir_.Path("fw"), payload);
  ProgramRun run = RunPack({"--base", dir_.Path("updater"), "--payload", dir_.Path("fw"),
                            "--raw-description", description, "-o", dir_.Path("one-file")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "wrote " + dir_.Path("one-file") +
                         ": region of 1258 bytes, description \"Прибор(1-9) тест\" (16 bytes), "
                         "payload of 1234 bytes\n");
  EXPECT_EQ(ReadFile(dir_.Path("one-file")), ImageBytes(base, payload, description));
  struct stat info {};
  ASSERT_EQ(::stat(dir_.Path("one-file").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);

  run = RunPack({"--info", dir_.Path("one-file")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The whole report is compared, so line order and column width count too. Blocks of 2 bytes
  // cover the region exactly, as 1258 = 2 x 629, which makes the last block number 628.
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "file:         " + dir_.Path("one-file") + " (5258 bytes)",
                                "region start: 4000",
                                "T:            1258",
                                "L:            16",
                                "description:  Прибор(1-9) тест",
                                "device name:  Прибор(1-9)",
                                "payload size: 1234",
                                "least block:  0x002 (2 bytes: blocks 0 to 628 cover the region)",
                                "SHA-256:      " + RegionSha256Of(dir_.Path("one-file"), 1258) +
                                    " (of the region's T bytes)",
                                "signature:    unsigned",
                            }));
}

// A key pair made once, then an image signed with it: the signature block lies between the base
// and the region, which stays byte for byte the unsigned one; --info names the signer, and says
// so when the region no longer matches. The private key is its owner's alone and shown nowhere.
TEST_F(VexorPackTest, MakesAKeyPairSignsWithItAndInfoTellsWhoSigned) {
  const std::string name = dir_.Path("release");
  ProgramRun run = RunPack({"--new-key", name});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string secretText = Text(ReadFile(name + ".key"));
  // Takes the 64 hex digits of the 32-byte private key, which follow the 16 characters of the
  // marker. The digits are used below to show that neither making the key nor signing prints it.
  const std::string secretHex = secretText.substr(secretText.find("ed25519-private ") + 16, 64);
  struct stat info {};
  ASSERT_EQ(::stat((name + ".key").c_str(), &info), 0);
  // The mode is compared in full: the owner may read and write the private key, and group and
  // others get nothing.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  const std::vector<Ed25519PublicKey> keys = ReadPublicKeys(name + ".pub");
  ASSERT_EQ(keys.size(), 1u);
  const std::string fingerprint = KeyFingerprint(keys[0]);
  EXPECT_TRUE(Has(run.out, fingerprint)) << run.out;
  EXPECT_FALSE(Has(run.out + run.err, secretHex));

  // Never a second pair over the first.
  run = RunPack({"--new-key", name});
  EXPECT_EQ(run.status, kExitFileError);
  // Refusing is not enough: the private key file must also still hold the first key, since
  // overwriting it would lose the means to sign with that key.
  EXPECT_EQ(Text(ReadFile(name + ".key")), secretText);

  const Bytes base = Pattern(3000, 1), payload = Pattern(2000, 2);
  WriteFile(dir_.Path("updater"), base);
  WriteFile(dir_.Path("fw"), payload);
  run = RunPack({"--base", dir_.Path("updater"), "--payload", dir_.Path("fw"), "--description",
                 "VX(1-9) signed", "-o", dir_.Path("signed"), "--sign", name + ".key"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, ", signed by " + fingerprint + "\n")) << run.out;
  EXPECT_FALSE(Has(run.out + run.err, secretHex));
  // Built without a base, these are the bytes an unsigned image would have: 2000 + 14 + 8 = 2022.
  // They are both the expected end of the signed file and the message the signature is checked
  // against, so the base is not covered by the signature.
  const Bytes region = ImageBytes({}, payload, "VX(1-9) signed");
  Bytes file = ReadFile(dir_.Path("signed"));
  ASSERT_EQ(file.size(), base.size() + kSignatureBlockSize + region.size());
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 3000), base);
  EXPECT_EQ(Bytes(file.end() - static_cast<std::ptrdiff_t>(region.size()), file.end()), region);
  // The block starts right after the 3000 base bytes. Its first 8 bytes are a fixed mark, bytes 8
  // to 39 hold the public key, and the signature runs from byte 40 to the end.
  const Bytes block(file.begin() + 3000, file.begin() + 3000 + kSignatureBlockSize);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), (Bytes{'V', 'X', 'S', 'I', 'G', 1, 0, 0}));
  EXPECT_EQ(Bytes(block.begin() + 8, block.begin() + 40), Bytes(keys[0].begin(), keys[0].end()));
  Ed25519Signature signature;
  std::copy(block.begin() + 40, block.end(), signature.begin());
  EXPECT_TRUE(VerifyEd25519(keys[0], region, signature));

  run = RunPack({"--info", dir_.Path("signed")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).back(), "signature:    signed by " + fingerprint + ": valid");
  // Flips one bit of payload byte 100, counted from the region's start. The trailer and the
  // signature block keep their bytes, so --info still finds the image and the block, and only the
  // signature check can fail.
  file[3000 + kSignatureBlockSize + 100] ^= 0x20;
  WriteFile(dir_.Path("signed"), file);
  run = RunPack({"--info", dir_.Path("signed")});
  EXPECT_EQ(Lines(run.out).back(), "signature:    signature does not match");

  // The public key is no key to sign with.
  run = RunPack({"--payload", dir_.Path("fw"), "--description", "VX x", "-o", dir_.Path("x"),
                 "--sign", name + ".pub"});
  // Handing over the wrong half of the pair counts as a file error, not a usage error: the command
  // line is in order, but the file's content is not a private key.
  EXPECT_EQ(run.status, kExitFileError);
  EXPECT_TRUE(Has(run.err, "'" + name + ".pub' is no vexor private key"))
      << run.err;
}

TEST_F(VexorPackTest, ADescriptionOverTheCaptionLimitIsPackedWithAWarning) {
  WriteFile(dir_.Path("fw"), Pattern(10));
  struct {
    std::size_t length;
    bool warned;
  } cases[] = {{120, false}, {121, true}, {300, true}};
  for (const auto& c : cases) {
    // Two characters go to the " x" at the end, so the length is exactly c.length. The blank gives
    // the image a device name, which keeps the warning about an empty name out of the count. 120
    // is the longest without a warning.
    const std::string description = std::string(c.length - 2, 'w') + " x";
    ProgramRun run = RunPack(
        {"--payload", dir_.Path("fw"), "--description", description, "-o", dir_.Path("out")});
    EXPECT_EQ(run.status, 0) << c.length << ": " << run.err;
    // The warning changes nothing in the image: the description is stored in full, not cut at 120
    // bytes.
    EXPECT_EQ(ReadFile(dir_.Path("out")), ImageBytes({}, Pattern(10), description)) << c.length;
    if (c.warned) {
      ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
      EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(std::to_string(c.length)), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "") << c.length;
    }
  }
}

// A device reads the region's last bytes only with a request that ends exactly at T; the
// payload needs only one that ends past it. --info says which of the two the least block size
// gives, and a payload no size reaches is packed with a warning.
TEST_F(VexorPackTest, InfoSaysWhatTheLeastBlockPullsAndAnUnreachablePayloadIsWarnedOf) {
  struct {
    std::string name;
    std::size_t total;
    std::string description;
    std::string leastBlock;
    std::string warning;  // empty: none
  } cases[] = {
      {"WholeRegion", 1001, "VX 12",
       "0x002 (2 bytes: blocks 0 to 499 and a last request of 0x007 bytes cover the region)", ""},
      // T = 10007 is prime: no request ends at it.
      {"PayloadOnly", 10007, "VX 12",
       "0x00B (11 bytes: blocks 0 to 908 and a last request of 0x00F bytes cover the payload and "
       "11 of the 13 bytes after it; no block size reaches the region's end)",
       ""},
      {"PayloadOutOfReach", 4090904, "V",
       "none: no block size reaches the payload's end (byte 4090895 of 4090904)",
       "warning: no block size reaches the payload's end (byte 4090895 of the region's 4090904)"},
  };
  for (const auto& c : cases) {
    // The payload is sized backwards from the wanted T: 1001 - 5 - 8 = 988 bytes in the first row,
    // and 4090904 - 1 - 8 = 4090895 in the last, the byte its warning names.
    WriteFile(dir_.Path("fw"), Pattern(c.total - c.description.size() - 8));
    ProgramRun run = RunPack(
        {"--payload", dir_.Path("fw"), "--description", c.description, "-o", dir_.Path("out")});
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    if (c.warning.empty()) {
      EXPECT_EQ(run.err, "") << c.name;
    } else {
      EXPECT_NE(run.err.find(c.warning), std::string::npos) << c.name << ": " << run.err;
    }
    run = RunPack({"--info", dir_.Path("out")});
    // The line feed at the end of the searched text makes the match run to the end of the line, so
    // extra words after the expected ones fail the test.
    EXPECT_NE(run.out.find("least block:  " + c.leastBlock + "\n"), std::string::npos)
        << c.name << ": " << run.out;
  }
}

// A description typed on a UTF-8 terminal is stored as the window reads it, in Windows-1251;
// what cannot be stored so is refused with the reason, and --raw-description stores bytes as
// given.
struct DescriptionCase {
  std::string name;
  std::vector<std::string> option;  // how the description is given
  int status;
  std::string stored;  // the bytes OUT carries, when written
  std::string shown;   // the description in the "wrote" line, or the mentions of the refusal
  // Has a default so that rows for accepted descriptions can leave it out; it is read only when
  // the status is not kExitOk.
  std::vector<std::string> mentions = {};
};

// Takes RunPack, Entries and both folders from VexorPackTest and adds the row through
// WithParamInterface, as TestWithParam would bring in a second ::testing::Test base.
class VexorPackDescriptionTest : public VexorPackTest,
                                 public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(VexorPackDescriptionTest, IsStoredInWindows1251OrRefusedWithTheReason) {
  const DescriptionCase& c = GetParam();
  WriteFile(dir_.Path("fw"), Pattern(10));
  std::vector<std::string> args = {"--payload", dir_.Path("fw"), "-o", dir_.Path("out")};
  args.insert(args.end(), c.option.begin(), c.option.end());
  const ProgramRun run = RunPack(args);
  if (c.status != kExitOk) {
    ExpectOneLineError(run, c.mentions, c.name, c.status);
    // Nothing that steers a terminal reaches it: no C0 control but the line end, no C1 control.
    EXPECT_EQ(run.err.find_first_of(std::string("\x01\x07\x08\x09\x0D\x1B", 6)), std::string::npos);
    // In UTF-8 the C1 controls U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F. The pair is
    // searched for, as the second byte alone also occurs in ordinary Cyrillic letters: "Б" is 0xD0
    // 0x91.
    for (unsigned char c1 = 0x80; c1 < 0xA0; ++c1) {
      EXPECT_EQ(run.err.find(std::string("\xC2") + static_cast<char>(c1)), std::string::npos);
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"fw"});
    return;
  }
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir_.Path("out")), ImageBytes({}, Pattern(10), c.stored));
  // Sizes count the stored bytes, not the typed ones. "Ёлка №5 €" takes 9 bytes in Windows-1251,
  // so its region is 10 + 9 + 8 = 27 bytes, while the text between the quotes is printed as UTF-8
  // again.
  EXPECT_EQ(run.out, "wrote " + dir_.Path("out") + ": region of " +
                         std::to_string(10 + c.stored.size() + 8) + " bytes, description \"" +
                         c.shown + "\" (" + std::to_string(c.stored.size()) +
                         " bytes), payload of 10 bytes\n");
}

// "Прибор(1-9) тест" in Windows-1251.
const std::string kCp1251Pribor = "\xcf\xf0\xe8\xe1\xee\xf0(1-9) \xf2\xe5\xf1\xf2";

// A character that is lacking twice is named once, in order of first appearance. Offsets count
// bytes from 0: "VX(1-9) " fills 0 to 7, so the bad byte after it is at 8. The control character's
// literal is split before "2J", as the hex escape would otherwise take in the 2.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, VexorPackDescriptionTest,
    ::testing::Values(
        DescriptionCase{"Ascii",
                        {"--description", "VXRFID(1-65535) /bild 19:49 02.06.16"},
                        kExitOk,
                        "VXRFID(1-65535) /bild 19:49 02.06.16",
                        "VXRFID(1-65535) /bild 19:49 02.06.16"},
        DescriptionCase{"CyrillicUtf8",
                        {"--description", "Прибор(1-9) тест"},
                        kExitOk,
                        kCp1251Pribor,
                        "Прибор(1-9) тест"},
        DescriptionCase{"AttachedValue",
                        {"--description=Ёлка №5 €"},
                        kExitOk,
                        "\xa8\xeb\xea\xe0 \xb9\x35 \x88",
                        "Ёлка №5 €"},
        DescriptionCase{"LackingCharactersNamedOnceEach",
                        {"--description", "Прибор ☃ 中☃"},
                        kExitUsage,
                        "",
                        "",
                        {"Windows-1251 lacks: U+2603 '☃', U+4E2D '中'"}},
        // A control character is named by number and never written to the terminal.
        DescriptionCase{"LackingControlCharacter",
                        {"--description",
                         "D \xC2\x9B"
                         "2J"},
                        kExitUsage,
                        "",
                        "",
                        {"lacks: U+009B"}},
        DescriptionCase{"NotUtf8",
                        {"--description", kCp1251Pribor},
                        kExitUsage,
                        "",
                        "",
                        {"not UTF-8", "byte 0xCF at offset 0", "--raw-description"}},
        DescriptionCase{"NotUtf8Midway",
                        {"--description", "VX(1-9) \xE9t\xE9"},
                        kExitUsage,
                        "",
                        "",
                        {"byte 0xE9 at offset 8"}},
        DescriptionCase{"RawWindows1251",
                        {"--raw-description", kCp1251Pribor},
                        kExitOk,
                        kCp1251Pribor,
                        "Прибор(1-9) тест"},
        // Raw means raw: UTF-8 bytes go in unconverted, and read back as Windows-1251 they
        // are the garble the window would show.
        DescriptionCase{
            "RawUtf8StaysUtf8", {"--raw-description", "Пр x"}, kExitOk, "Пр x", "РџСЂ x"}),
    [](const auto& row) { return row.param.name; });

// What is packed but likely a mistake is written all the same, with a warning per mistake.
TEST_F(VexorPackTest, WarnsAboutAnEmptyPayloadAndAnEmptyDeviceName) {
  WriteFile(dir_.Path("fw"), Pattern(10));
  WriteFile(dir_.Path("empty"), {});
  // These are only the starts of the expected lines, so the wording after them is free to change
  // without touching the rows.
  const std::string emptyPayload = "vexor-pack: warning: the payload '" + dir_.Path("empty") +
                                   "' is empty: the device gets no firmware";
  const std::string noName = "vexor-pack: warning: the device name is empty";
  // The name is empty when the description has no blank, begins with one or is empty itself. When
  // both mistakes are present, the payload's warning comes first.
  struct {
    std::string name;
    std::string payload;
    std::string description;
    std::vector<std::string> warnings;  // each line's start, in order
  } cases[] = {
      {"Clean", "fw", "DEV(1-9) /bild", {}},
      {"EmptyPayload", "empty", "DEV(1-9) /bild", {emptyPayload}},
      {"NoBlank", "fw", "DEV(1-9)", {noName}},
      {"LeadingBlank", "fw", " DEV(1-9) /bild", {noName}},
      {"EmptyDescription", "fw", "", {noName}},
      {"Both", "empty", "DEV", {emptyPayload, noName}},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunPack({"--payload", dir_.Path(c.payload), "--description",
                                    c.description, "-o", dir_.Path("out")});
    EXPECT_EQ(run.status, kExitOk) << c.name;
    const std::vector<std::string> lines = Lines(run.err);
    // Must be an ASSERT: the loop below uses the line's index for both lists, and with more lines
    // than expected warnings it would read past the end of the second.
    ASSERT_EQ(lines.size(), c.warnings.size()) << c.name << ": " << run.err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind(c.warnings[i], 0), 0u) << c.name << ": " << lines[i];
    }
    EXPECT_EQ(run.out.rfind("wrote " + dir_.Path("out") + ": region of ", 0), 0u) << run.out;
    const Bytes payload = c.payload == "fw" ? Pattern(10) : Bytes{};
    // The warned images are compared in full as well: an empty payload leaves just the description
    // and the trailer in the file.
    EXPECT_EQ(ReadFile(dir_.Path("out")), ImageBytes({}, payload, c.description)) << c.name;
  }
}

}  // namespace
}  // namespace vexor::pack
