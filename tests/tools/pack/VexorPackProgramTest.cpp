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

#include "TestFiles.h"

extern char** environ;

namespace vexor::pack {
namespace {

using vexor::testing::Bytes;
using vexor::testing::ImageBytes;
using vexor::testing::Pattern;
using vexor::testing::ReadFile;
using vexor::testing::TempDir;
using vexor::testing::Text;
using vexor::testing::WriteFile;

struct ProgramRun {
  int status = -1;  // exit status; -1 when killed by a signal
  std::string out;
  std::string err;
};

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
    args.insert(args.begin(), VEXOR_PACK_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string outPath = io_.Path("stdout"), errPath = io_.Path("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return run;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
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

// One line on stderr, naming each of `mentions`; nothing on stdout; a failing status.
void ExpectOneLineError(const ProgramRun& run, const std::vector<std::string>& mentions,
                        const std::string& label) {
  EXPECT_NE(run.status, 0) << label;
  EXPECT_EQ(run.out, "") << label;
  ASSERT_EQ(Lines(run.err).size(), 1u) << label << ": " << run.err;
  EXPECT_EQ(run.err.rfind("vexor-pack: ", 0), 0u) << label << ": " << run.err;
  for (const std::string& part : mentions) {
    EXPECT_NE(run.err.find(part), std::string::npos) << label << ": " << run.err;
  }
}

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
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    ExpectOneLineError(RunPack(c.args), {c.mention}, label);
  }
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
  EXPECT_EQ(run.out, "vexor-pack 1.0.0\n");
}

TEST_F(VexorPackTest, FailuresNameTheFileAndLeaveNothingBehind) {
  WriteFile(dir_.Path("fw"), Pattern(10));
  std::filesystem::create_directory(dir_.Path("folder"));
  struct {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> mentions;
  } cases[] = {
      {"MissingPayload",
       {"--payload", dir_.Path("nope"), "--description", "D x", "-o", dir_.Path("out")},
       {dir_.Path("nope"), "No such file or directory"}},
      {"PayloadIsAFolder",
       {"--payload", dir_.Path("folder"), "--description", "D x", "-o", dir_.Path("out")},
       {dir_.Path("folder"), "Is a directory"}},
      {"OutputFolderMissing",
       {"--payload", dir_.Path("fw"), "--description", "D x", "-o", dir_.Path("no/out")},
       {dir_.Path("no/out"), "No such file or directory"}},
      {"LineFeedInDescription",
       {"--payload", dir_.Path("fw"), "--description", "D\nx", "-o", dir_.Path("out")},
       {"CR or LF"}},
      {"CarriageReturnInDescription",
       {"--payload", dir_.Path("fw"), "--description", "D x\r", "-o", dir_.Path("out")},
       {"CR or LF"}},
      {"InfoOnMissingFile", {"--info", dir_.Path("nope")}, {dir_.Path("nope"), "No such file"}},
      {"InfoOnNoImage", {"--info", dir_.Path("fw")}, {dir_.Path("fw")}},
  };
  for (const auto& c : cases) {
    ExpectOneLineError(RunPack(c.args), c.mentions, c.name);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "fw"})) << c.name;
  }
}

TEST_F(VexorPackTest, PacksOntoABaseAndTellsWhatTheFileCarries) {
  const Bytes base = Pattern(4000, 1), payload = Pattern(1234, 2);
  // "Прибор(1-9) тест": Windows-1251 bytes, as the window shows them.
  const std::string description = "\xcf\xf0\xe8\xe1\xee\xf0(1-9) \xf2\xe5\xf1\xf2";
  WriteFile(dir_.Path("updater"), base);
  ASSERT_EQ(::chmod(dir_.Path("updater").c_str(), 0755), 0);
  WriteFile(dir_.Path("fw"), payload);
  ProgramRun run = RunPack({"--base", dir_.Path("updater"), "--payload", dir_.Path("fw"),
                            "--description", description, "-o", dir_.Path("one-file")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(ReadFile(dir_.Path("one-file")), ImageBytes(base, payload, description));
  struct stat info {};
  ASSERT_EQ(::stat(dir_.Path("one-file").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);

  run = RunPack({"--info", dir_.Path("one-file")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "file:         " + dir_.Path("one-file") + " (5258 bytes)",
                                "region start: 4000",
                                "T:            1258",
                                "L:            16",
                                "description:  Прибор(1-9) тест",
                                "device name:  Прибор(1-9)",
                                "payload size: 1234",
                                "least block:  0x002 (2 bytes: blocks 0 to 998 cover the region)",
                            }));
}

TEST_F(VexorPackTest, ADescriptionOverTheCaptionLimitIsPackedWithAWarning) {
  WriteFile(dir_.Path("fw"), Pattern(10));
  struct {
    std::size_t length;
    bool warned;
  } cases[] = {{120, false}, {121, true}, {300, true}};
  for (const auto& c : cases) {
    const std::string description = std::string(c.length - 2, 'w') + " x";
    ProgramRun run = RunPack(
        {"--payload", dir_.Path("fw"), "--description", description, "-o", dir_.Path("out")});
    EXPECT_EQ(run.status, 0) << c.length << ": " << run.err;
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

}  // namespace
}  // namespace vexor::pack
