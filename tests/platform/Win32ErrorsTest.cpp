// Windows error codes as the serial link reads them: their kinds, their words, and the same
// reason from the window, the flasher and the port doctor.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "PortDiagnosis.h"
#include "PortErrors.h"
#include "SystemErrors.h"

namespace vexor::serial {
namespace {

// The codes whose kind is a decision rather than a plain reading of their name, and the port
// state the doctor draws from each kind.
TEST(Win32Errors, TheCodesThatNeedADecisionHaveTheirKind) {
  const struct {
    DWORD code;
    ErrorKind kind;
    PortState state;
  } cases[] = {
      {NO_ERROR, ErrorKind::None, PortState::Free},
      // Windows refuses a second open of a COM port with "access denied": busy, not refused.
      {ERROR_ACCESS_DENIED, ErrorKind::Busy, PortState::Busy},
      // No such port, against busy: the name leads nowhere.
      {ERROR_FILE_NOT_FOUND, ErrorKind::Gone, PortState::Gone},
      // A pulled adapter (or a closed pseudo-terminal under Wine) answers "not ready".
      {ERROR_NOT_READY, ErrorKind::Gone, PortState::Gone},
      // What the comm calls answer on a device that is no serial port.
      {ERROR_INVALID_FUNCTION, ErrorKind::NotASerialPort, PortState::NotASerialPort},
      // The driver's own write timeout is the stall, as the program's is.
      {ERROR_SEM_TIMEOUT, ErrorKind::TimedOut, PortState::Other},
      // A write taken back by CancelIoEx is the program's own cancel, not a failure.
      {ERROR_OPERATION_ABORTED, ErrorKind::Cancelled, PortState::Other},
      {ERROR_GEN_FAILURE, ErrorKind::Other, PortState::Other},
  };
  for (const auto& c : cases) {
    const int code = static_cast<int>(c.code);
    EXPECT_EQ(KindOfError(code), c.kind) << c.code << " " << SystemErrorText(code);
    EXPECT_EQ(StateOfError(code), c.state) << c.code << " " << SystemErrorText(code);
  }
}

// The system's sentence is set inside one of ours: no full stop, no line end.
TEST(Win32Errors, TheSystemsWordsFitInsideASentence) {
  for (const DWORD code :
       {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NOT_READY, ERROR_INVALID_FUNCTION,
        ERROR_TIMEOUT, ERROR_CANCELLED, ERROR_GEN_FAILURE}) {
    const std::string text = SystemErrorText(static_cast<int>(code));
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
    EXPECT_NE(text.back(), '.') << code << ": " << text;
    EXPECT_NE(text.rfind("error ", 0), 0u) << code << " has words of its own: " << text;
  }
  EXPECT_EQ(SystemErrorText(0x2345678), "error 36984440");
}

TEST(Win32Errors, TheWindowAndTheDoctorGiveTheSameReason) {
  const std::string path = "\\\\.\\COM3";
  PortInfo port;
  port.name = "COM3";
  port.devicePath = path;
  const auto text = [](DWORD code) { return SystemErrorText(static_cast<int>(code)); };
  const std::string gone = " (no such device: unplugged, or a wrong name)";
  const struct {
    DWORD code;
    std::string reason;      // after "cannot open PATH: ", in both
    std::string doctorAdds;  // what only the doctor says
  } cases[] = {
      {ERROR_ACCESS_DENIED, "busy: held by another program",
       " (Windows does not say which: close terminal programs, or stop the service that uses "
       "the port)"},
      {ERROR_FILE_NOT_FOUND, "gone: " + text(ERROR_FILE_NOT_FOUND) + gone, ""},
      {ERROR_NOT_READY, "gone: " + text(ERROR_NOT_READY) + gone, ""},
      {ERROR_INVALID_FUNCTION, "not a serial port (" + text(ERROR_INVALID_FUNCTION) + ")", ""},
      {ERROR_GEN_FAILURE, text(ERROR_GEN_FAILURE), ""},
  };
  for (const auto& c : cases) {
    const std::string window = OpenFailure(path, static_cast<int>(c.code)).message;
    EXPECT_EQ(window, "cannot open " + path + ": " + c.reason);
    const PortDiagnosis d = DiagnoseFailure(port, static_cast<int>(c.code));
    EXPECT_TRUE(d.holders.empty());
    EXPECT_FALSE(d.access.has_value());
    EXPECT_EQ("cannot open " + DescribeDiagnosis(d), window + c.doctorAdds);
  }
}

TEST(Win32Errors, ALostPortSaysWhy) {
  const std::string path = "\\\\.\\COM3";
  EXPECT_EQ(
      LossOf(path, ERROR_TIMEOUT).message,
      "port " + path + " lost: the device took no data (" + SystemErrorText(ERROR_TIMEOUT) + ")");
  EXPECT_EQ(LossOf(path, ERROR_NOT_READY).message,
            "port " + path + " lost: " + SystemErrorText(ERROR_NOT_READY));
  EXPECT_EQ(LossOf(path, 0).message, "port " + path + " lost: device hung up");
}

// Windows has no groups to join: the advice names what does help there.
TEST(Win32Errors, PermissionAdviceNamesNoUnixCommand) {
  for (const std::string& advice :
       {PermissionAdvice(), DeviceRuleAdvice(), JoinGroupCommand("Users")}) {
    EXPECT_NE(advice.find("administrator"), std::string::npos) << advice;
    EXPECT_EQ(advice.find("sudo"), std::string::npos) << advice;
    EXPECT_EQ(advice.find("udev"), std::string::npos) << advice;
  }
}

}  // namespace
}  // namespace vexor::serial
